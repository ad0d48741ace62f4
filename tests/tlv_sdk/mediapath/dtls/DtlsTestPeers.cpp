#include "tests/tlv_sdk/mediapath/dtls/DtlsTestPeers.h"

#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tlv::test {

const netio::TlsIdentity& clientIdentity() {
    static const netio::TlsIdentity identity;
    return identity;
}

const netio::TlsIdentity& serverIdentity() {
    static const netio::TlsIdentity identity;
    return identity;
}

PemFiles writePem(const netio::TlsIdentity& identity) {
    char pattern[] = "/tmp/mediapath-dtls-XXXXXX";
    PemFiles files;
    files.directory = mkdtemp(pattern);
    files.certificate = files.directory + "/certificate.pem";
    files.key = files.directory + "/key.pem";
    std::unique_ptr<FILE, int (*)(FILE*)> certificate(std::fopen(files.certificate.c_str(), "w"), &std::fclose);
    PEM_write_X509(certificate.get(), identity.certificate.get());
    std::unique_ptr<FILE, int (*)(FILE*)> key(std::fopen(files.key.c_str(), "w"), &std::fclose);
    PEM_write_PrivateKey(key.get(), identity.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return files;
}

std::string withOneDigitChanged(const std::string& fingerprint) {
    std::string changed = fingerprint;
    char& digit = changed[changed.size() - 1];
    digit = digit == '0' ? '1' : '0';
    return changed;
}

DtlsEnd::DtlsEnd(boost::asio::io_context& io, bool isServer, const netio::TlsIdentity& identity,
                 const std::string& expectedFingerprint)
    : transport(netio::DtlsSrtpTransport::create(io, isServer)) {
    transport->setIdentity(identity.certificate.get(), identity.key.get());
    transport->setVerifyDigest(expectedFingerprint);
    transport->label = isServer ? "[server] " : "[client] ";
    transport->resultHandler = [this](std::optional<netio::DtlsSrtpResult> result) { results.push_back(result); };
}

}  // namespace tlv::test
