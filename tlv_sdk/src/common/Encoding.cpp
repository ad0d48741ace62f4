#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/Utils.h"

#include <cctype>
#include <openssl/evp.h>

namespace tlv::utils {

namespace {
const char* const kHexDigits = "0123456789abcdef";

void appendHexByte(std::string& out, std::uint8_t byte) {
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 0x0f]);
}

bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
}
}  // namespace

std::string bytesToHex(const Bytes& bytes, const std::string& separator) {
    std::string out;
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        if (index > 0)
            out += separator;
        appendHexByte(out, bytes[index]);
    }
    return out;
}

std::string urlEncode(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (isUnreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            appendHexByte(out, c);
        }
    }
    return out;
}

std::string base64Encode(const Bytes& bytes) {
    if (bytes.empty())
        return {};
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), bytes.data(),
                                        static_cast<int>(bytes.size()));
    out.resize(written);
    return out;
}

Bytes base64Decode(const std::string& text) {
    if (text.empty())
        return {};
    Bytes out(3 * ((text.size() + 3) / 4));
    const int written = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (written < 0) {
        TLV_LOG_ERROR("Failed to perform base64 conversion from encoded string: (invalid Base64 text of "
                      << text.size() << " characters)");
        return {};
    }
    // The block decoder counts padding as zero bytes; drop them.
    auto it = text.rbegin();
    while (it != text.rend() && std::isspace(static_cast<unsigned char>(*it)))
        ++it;
    std::size_t padding = 0;
    for (; it != text.rend() && padding < 2 && *it == '='; ++it)
        ++padding;
    out.resize(static_cast<std::size_t>(written) - padding);
    return out;
}

}  // namespace tlv::utils
