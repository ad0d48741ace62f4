#pragma once

#include "tlv_sdk/src/common/mediapath/srtp/SrtpKeyMaterial.h"

#include <string>

namespace tlv::netio {

// SRTP keys negotiated by one DTLS handshake (RFC 5764).
struct DtlsSrtpResult {
    SrtpKeyMaterial localKey{};   // sending master key + salt
    SrtpKeyMaterial remoteKey{};  // receiving master key + salt
    std::string profile;          // "AES_CM_128_HMAC_SHA1_80", "AES_CM_128_HMAC_SHA1_32" or empty
};

}  // namespace tlv::netio
