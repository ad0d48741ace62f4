// Rebuilding fuzzed STUN messages so they pass a receiver's checks: random bytes never carry a
// valid MESSAGE-INTEGRITY or FINGERPRINT, and rarely the transaction id of an open request.
#pragma once

#include <stun/stunagent.h>
#include <stun/stunmessage.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzz {

// The message's header and attributes (up to the first malformed one), with the transaction id
// `transactionId` (or its own) and fresh MESSAGE-INTEGRITY (keyed with `key`, none when null)
// and FINGERPRINT as `agent` adds them; empty when it cannot be rebuilt. Exactly as long as the
// message, so reading past its end is caught.
inline std::vector<std::uint8_t> rebuildStun(StunAgent& agent, const std::uint8_t* bytes, std::size_t length,
                                             const std::uint8_t* key, std::size_t keyLength,
                                             const std::uint8_t* transactionId) {
    constexpr std::size_t kHeaderSize = 20;
    constexpr std::uint16_t kMessageIntegrity = 0x0008;
    constexpr std::uint16_t kFingerprint = 0x8028;
    const auto readU16 = [](const std::uint8_t* at) { return static_cast<std::uint16_t>((at[0] << 8) | at[1]); };
    if (length < kHeaderSize) {
        return {};
    }
    std::vector<std::uint8_t> rebuilt(length + 64);
    StunMessage message{};
    message.buffer = rebuilt.data();
    message.buffer_len = rebuilt.size();
    // libnice's transaction ID starts with the magic cookie.
    StunTransactionId id;
    std::memcpy(id, transactionId ? transactionId : bytes + 4, sizeof id);
    const std::uint16_t type = readU16(bytes);
    const auto messageClass = static_cast<StunClass>(((type & 0x0100) >> 7) | ((type & 0x0010) >> 4));
    if (!stun_message_init(&message, messageClass, STUN_BINDING, id)) {
        return {};
    }
    // Any method, also one libnice has no name for; the two top bits stay clear.
    rebuilt[0] = static_cast<std::uint8_t>((type >> 8) & 0x3F);
    rebuilt[1] = static_cast<std::uint8_t>(type);
    for (std::size_t at = kHeaderSize; at + 4 <= length;) {
        const std::uint16_t attribute = readU16(bytes + at);
        const std::size_t attributeLength = readU16(bytes + at + 2);
        if (at + 4 + attributeLength > length) {
            break;
        }
        if (attribute != kMessageIntegrity && attribute != kFingerprint &&
            stun_message_append_bytes(&message, static_cast<StunAttribute>(attribute), bytes + at + 4,
                                      attributeLength) != STUN_MESSAGE_RETURN_SUCCESS) {
            break;
        }
        at += 4 + ((attributeLength + 3) & ~std::size_t{3});
    }
    const std::size_t finished = stun_agent_finish_message(&agent, &message, key, keyLength);
    return std::vector<std::uint8_t>(rebuilt.begin(), rebuilt.begin() + finished);
}

}  // namespace fuzz
