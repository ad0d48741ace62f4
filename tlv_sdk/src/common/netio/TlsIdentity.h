#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tlv::netio {

struct OpenSslDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(X509* certificate) const { X509_free(certificate); }
};

using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslDeleter>;
using CertificatePtr = std::unique_ptr<X509, OpenSslDeleter>;

// The engine's own DTLS identity: a fresh 2048-bit RSA key and a self-signed X.509 v1
// certificate (CN "Kestrine Inc.", valid from one day before creation for 365 days,
// SHA-256 signature). Every DTLS-SRTP transport presents the same identity.
struct TlsIdentity {
    // Raises tlv::StratelException (code -1) when key generation or signing fails.
    TlsIdentity();

    TlsIdentity(const TlsIdentity&) = delete;
    TlsIdentity& operator=(const TlsIdentity&) = delete;

    KeyPtr key;
    CertificatePtr certificate;
    std::string digestAlgorithm;  // "sha-256"
    std::string fingerprint;      // "sha-256 AB:CD:..." (upper-case hex pairs of the DER digest)
};

// The digest for "md5", "sha-1", "sha-224", "sha-256", "sha-384" or "sha-512" (exact,
// lower case); nullptr for any other name.
const EVP_MD* digestAlgorithmByName(const std::string& name);

// Digest of the certificate's DER encoding; empty for an unknown algorithm name.
std::vector<std::uint8_t> certificateDigest(X509* certificate, const std::string& algorithmName);

}  // namespace tlv::netio
