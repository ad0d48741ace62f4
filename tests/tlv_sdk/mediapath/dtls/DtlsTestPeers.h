#pragma once

#include "tlv_sdk/src/common/mediapath/dtls/DtlsSrtpTransport.h"

#include "tlv_sdk/src/common/netio/TlsIdentity.h"

#include <optional>
#include <string>
#include <vector>

namespace tlv::test {

// Two identities made once for all DTLS tests (RSA key generation is slow).
const netio::TlsIdentity& clientIdentity();
const netio::TlsIdentity& serverIdentity();

// Writes the identity's certificate and key as PEM files into a fresh temporary directory.
struct PemFiles {
    std::string directory;
    std::string certificate;
    std::string key;
};
PemFiles writePem(const netio::TlsIdentity& identity);

// The fingerprint text with one hex digit changed.
std::string withOneDigitChanged(const std::string& fingerprint);

// A transport with its identity and the results it reported.
struct DtlsEnd {
    DtlsEnd(boost::asio::io_context& io, bool isServer, const netio::TlsIdentity& identity,
            const std::string& expectedFingerprint);

    std::shared_ptr<netio::DtlsSrtpTransport> transport;
    std::vector<std::optional<netio::DtlsSrtpResult>> results;
    int datagramsSent = 0;
};

}  // namespace tlv::test
