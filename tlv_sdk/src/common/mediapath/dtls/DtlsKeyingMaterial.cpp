#include "tlv_sdk/src/common/mediapath/dtls/DtlsKeyingMaterial.h"

#include "tlv_sdk/src/common/mediapath/srtp/SrtpSession.h"

#include <algorithm>
#include <cstring>

namespace tlv::netio {
namespace {

constexpr std::size_t kKeyLength = 16;
constexpr std::size_t kSaltLength = 14;

SrtpKeyMaterial keyAndSalt(const DtlsSrtpKeyingMaterial& material, std::size_t keyAt, std::size_t saltAt) {
    SrtpKeyMaterial keySalt{};
    std::copy_n(material.begin() + keyAt, kKeyLength, keySalt.begin());
    std::copy_n(material.begin() + saltAt, kSaltLength, keySalt.begin() + kKeyLength);
    return keySalt;
}

}  // namespace

void assignSrtpKeys(const DtlsSrtpKeyingMaterial& material, bool isServer, DtlsSrtpResult& result) {
    const SrtpKeyMaterial client = keyAndSalt(material, 0, 2 * kKeyLength);
    const SrtpKeyMaterial server = keyAndSalt(material, kKeyLength, 2 * kKeyLength + kSaltLength);
    result.localKey = isServer ? server : client;
    result.remoteKey = isServer ? client : server;
}

std::string srtpProfileName(const char* openSslProfileName) {
    if (openSslProfileName == nullptr) {
        return {};
    }
    if (std::strcmp(openSslProfileName, "SRTP_AES128_CM_SHA1_80") == 0) {
        return SrtpSession::kProfileAes128Sha1_80;
    }
    if (std::strcmp(openSslProfileName, "SRTP_AES128_CM_SHA1_32") == 0) {
        return SrtpSession::kProfileAes128Sha1_32;
    }
    return {};
}

}  // namespace tlv::netio
