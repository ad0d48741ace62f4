#pragma once

#include "tlv_sdk/src/common/mediapath/dtls/DtlsSrtpResult.h"

#include <array>
#include <cstdint>
#include <string>

namespace tlv::netio {

// The 60 bytes exported with the label "EXTRACTOR-dtls_srtp": client key, server key,
// client salt, server salt.
using DtlsSrtpKeyingMaterial = std::array<std::uint8_t, 60>;

// The DTLS client sends with the client's key and salt and receives with the server's; the
// server the other way round.
void assignSrtpKeys(const DtlsSrtpKeyingMaterial& material, bool isServer, DtlsSrtpResult& result);

// The SRTP session's name of an OpenSSL SRTP profile; empty for none or another one.
std::string srtpProfileName(const char* openSslProfileName);

}  // namespace tlv::netio
