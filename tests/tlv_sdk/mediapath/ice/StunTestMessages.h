#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tlv::test {

using Bytes = std::vector<std::uint8_t>;

// RFC 5769 section 2.1: a Binding request with short-term credentials and FINGERPRINT.
extern const Bytes kRfc5769Request;
extern const char* const kRfc5769UserName;   // "evtj:h6vY"
extern const char* const kRfc5769Password;   // "VOkJxbRl1RmTxUk/WvJxBt"

// A STUN message taken apart without libnice.
struct StunView {
    std::uint16_t type = 0;  // method and class bits
    Bytes transactionId;     // 12 bytes after the cookie
    std::vector<std::uint16_t> attributeOrder;
    std::map<std::uint16_t, Bytes> attributes;
    std::size_t integrityOffset = 0;  // offset of MESSAGE-INTEGRITY, 0 = none

    bool has(std::uint16_t attribute) const { return attributes.count(attribute) > 0; }
    int errorCode() const;  // from ERROR-CODE, -1 when absent
};

StunView parseStun(const Bytes& message);

// Checks MESSAGE-INTEGRITY (HMAC-SHA1 with the short-term password) as RFC 5389 defines it.
bool integrityMatches(const Bytes& message, const StunView& view, const std::string& password);
// Checks FINGERPRINT (CRC-32 XOR 0x5354554E), which must be the last attribute.
bool fingerprintMatches(const Bytes& message);
// Rewrites the trailing FINGERPRINT after a test changed the message.
void refreshFingerprint(Bytes& message);

}  // namespace tlv::test
