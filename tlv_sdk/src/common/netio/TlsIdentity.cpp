#include "tlv_sdk/src/common/netio/TlsIdentity.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/Utils.h"

#include <openssl/bn.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace tlv::netio {
namespace {

constexpr int kKeyBits = 2048;
constexpr long kValidBeforeCreationSeconds = 86400;
constexpr long kValidAfterCreationSeconds = 31536000;
constexpr const char* kCommonName = "Kestrine Inc.";
constexpr const char* kFingerprintAlgorithm = "sha-256";

[[noreturn]] void failIdentity(const std::string& step) {
    const std::string text =
        "Failed to create DTLS identity: " + step + ": " + utils::latestOpenSslError();
    TLV_LOG_ERROR(text);
    throw StratelException(text, error_code::kUnspecified);
}

KeyPtr generateKey() {
    KeyPtr key(EVP_RSA_gen(kKeyBits));
    if (!key)
        failIdentity("key generation");
    return key;
}

// 64 random bits with the top bit set, so the serial always has its full length.
void setRandomSerial(X509* certificate) {
    unsigned char serial[8];
    if (RAND_bytes(serial, sizeof(serial)) != 1)
        failIdentity("serial number");
    serial[0] |= 0x80;
    std::unique_ptr<BIGNUM, decltype(&BN_free)> number(BN_bin2bn(serial, sizeof(serial), nullptr), BN_free);
    if (!number || !BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate)))
        failIdentity("serial number");
}

CertificatePtr buildSelfSignedCertificate(EVP_PKEY* key) {
    CertificatePtr certificate(X509_new());
    if (!certificate || !X509_set_version(certificate.get(), 0))
        failIdentity("certificate");
    setRandomSerial(certificate.get());

    X509_NAME* name = X509_get_subject_name(certificate.get());
    if (!X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>(kCommonName), -1, -1, 0) ||
        !X509_set_issuer_name(certificate.get(), name))
        failIdentity("certificate name");

    if (!X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -kValidBeforeCreationSeconds) ||
        !X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kValidAfterCreationSeconds))
        failIdentity("certificate validity");

    if (!X509_set_pubkey(certificate.get(), key) || !X509_sign(certificate.get(), key, EVP_sha256()))
        failIdentity("certificate signature");
    return certificate;
}

std::string upperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

TlsIdentity::TlsIdentity()
    : key(generateKey()),
      certificate(buildSelfSignedCertificate(key.get())),
      digestAlgorithm(kFingerprintAlgorithm),
      fingerprint(digestAlgorithm + " " +
                  upperCase(utils::bytesToHex(certificateDigest(certificate.get(), digestAlgorithm), ":"))) {}

const EVP_MD* digestAlgorithmByName(const std::string& name) {
    static const std::pair<const char*, const EVP_MD* (*)()> kDigests[] = {
        {"md5", EVP_md5},         {"sha-1", EVP_sha1},     {"sha-224", EVP_sha224},
        {"sha-256", EVP_sha256},  {"sha-384", EVP_sha384}, {"sha-512", EVP_sha512},
    };
    for (const auto& [digestName, digest] : kDigests)
        if (name == digestName)
            return digest();
    return nullptr;
}

std::vector<std::uint8_t> certificateDigest(X509* certificate, const std::string& algorithmName) {
    const EVP_MD* digest = digestAlgorithmByName(algorithmName);
    if (!digest || !certificate)
        return {};
    std::vector<std::uint8_t> result(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (!X509_digest(certificate, digest, result.data(), &length))
        return {};
    result.resize(length);
    return result;
}

}  // namespace tlv::netio
