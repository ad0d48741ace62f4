#include "tests/tlv_sdk/mediapath/ice/StunTestMessages.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace tlv::test {

const Bytes kRfc5769Request = {
    0x00, 0x01, 0x00, 0x58, 0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86,
    0xfa, 0x87, 0xdf, 0xae, 0x80, 0x22, 0x00, 0x10, 0x53, 0x54, 0x55, 0x4e, 0x20, 0x74, 0x65, 0x73,
    0x74, 0x20, 0x63, 0x6c, 0x69, 0x65, 0x6e, 0x74, 0x00, 0x24, 0x00, 0x04, 0x6e, 0x00, 0x01, 0xff,
    0x80, 0x29, 0x00, 0x08, 0x93, 0x2f, 0xf9, 0xb1, 0x51, 0x26, 0x3b, 0x36, 0x00, 0x06, 0x00, 0x09,
    0x65, 0x76, 0x74, 0x6a, 0x3a, 0x68, 0x36, 0x76, 0x59, 0x20, 0x20, 0x20, 0x00, 0x08, 0x00, 0x14,
    0x9a, 0xea, 0xa7, 0x0c, 0xbf, 0xd8, 0xcb, 0x56, 0x78, 0x1e, 0xf2, 0xb5, 0xb2, 0xd3, 0xf2, 0x49,
    0xc1, 0xb5, 0x71, 0xa2, 0x80, 0x28, 0x00, 0x04, 0xe5, 0x7a, 0x3b, 0xcf,
};
const char* const kRfc5769UserName = "evtj:h6vY";
const char* const kRfc5769Password = "VOkJxbRl1RmTxUk/WvJxBt";

namespace {

std::uint16_t u16(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t length) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
    }
    return ~crc;
}

}  // namespace

int StunView::errorCode() const {
    const auto found = attributes.find(0x0009);
    if (found == attributes.end() || found->second.size() < 4) {
        return -1;
    }
    return (found->second[2] & 0x07) * 100 + found->second[3];
}

StunView parseStun(const Bytes& message) {
    StunView view;
    if (message.size() < 20) {
        return view;
    }
    view.type = u16(message, 0);
    view.transactionId.assign(message.begin() + 8, message.begin() + 20);
    std::size_t at = 20;
    while (at + 4 <= message.size()) {
        const std::uint16_t type = u16(message, at);
        const std::uint16_t length = u16(message, at + 2);
        if (at + 4 + length > message.size()) {
            break;
        }
        if (type == 0x0008) {
            view.integrityOffset = at;
        }
        view.attributeOrder.push_back(type);
        view.attributes[type].assign(message.begin() + at + 4, message.begin() + at + 4 + length);
        at += 4 + ((length + 3) & ~3u);
    }
    return view;
}

bool integrityMatches(const Bytes& message, const StunView& view, const std::string& password) {
    if (view.integrityOffset == 0) {
        return false;
    }
    // The length field covers everything up to and including MESSAGE-INTEGRITY.
    Bytes covered(message.begin(), message.begin() + view.integrityOffset);
    const std::size_t length = view.integrityOffset + 24 - 20;
    covered[2] = static_cast<std::uint8_t>(length >> 8);
    covered[3] = static_cast<std::uint8_t>(length);
    std::uint8_t mac[20];
    unsigned macLength = 0;
    HMAC(EVP_sha1(), password.data(), static_cast<int>(password.size()), covered.data(), covered.size(), mac, &macLength);
    return view.attributes.at(0x0008) == Bytes(mac, mac + 20);
}

bool fingerprintMatches(const Bytes& message) {
    if (message.size() < 28 || u16(message, message.size() - 8) != 0x8028) {
        return false;
    }
    const std::uint32_t expected = crc32(message.data(), message.size() - 8) ^ 0x5354554E;
    const std::size_t at = message.size() - 4;
    const std::uint32_t carried = (std::uint32_t{message[at]} << 24) | (message[at + 1] << 16) | (message[at + 2] << 8) |
                                  message[at + 3];
    return carried == expected;
}

void refreshFingerprint(Bytes& message) {
    const std::uint32_t fingerprint = crc32(message.data(), message.size() - 8) ^ 0x5354554E;
    for (int i = 0; i < 4; ++i) {
        message[message.size() - 4 + i] = static_cast<std::uint8_t>(fingerprint >> (24 - 8 * i));
    }
}

}  // namespace tlv::test
