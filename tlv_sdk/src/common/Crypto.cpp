#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/Utils.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace tlv::utils {

namespace {
const char kRandomAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string digestHex(const EVP_MD* algorithm, const void* data, std::size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data, size, digest, &length, algorithm, nullptr) != 1)
        throw StratelException("Failed to compute digest: " + latestOpenSslError());
    return bytesToHex(Bytes(digest, digest + length));
}
}  // namespace

std::string latestOpenSslError() {
    char text[512] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof(text) - 1);
    return text;
}

Bytes randomBytes(std::uint16_t count) {
    Bytes bytes(count);
    if (count > 0 && RAND_bytes(bytes.data(), count) != 1) {
        const std::string error = latestOpenSslError();
        TLV_LOG_ERROR("Failed to get random string: " << error);
        throw StratelException(error, error_code::kUnspecified);
    }
    return bytes;
}

std::string randomString(std::size_t count) {
    std::string out;
    out.reserve(count);
    while (out.size() < count) {
        const std::size_t chunk = std::min<std::size_t>(count - out.size(), UINT16_MAX);
        for (std::uint8_t byte : randomBytes(static_cast<std::uint16_t>(chunk)))
            out.push_back(kRandomAlphabet[byte & 63]);
    }
    return out;
}

std::string randomString16() { return randomString(16); }

std::string sha1Hex(const std::string& text) { return digestHex(EVP_sha1(), text.data(), text.size()); }

std::string hashToHex(const Bytes& bytes) { return digestHex(EVP_sha256(), bytes.data(), bytes.size()); }

}  // namespace tlv::utils
