/*
 * Turns TURN operations into request bytes through one libnice STUN agent and checks the server's
 * answers against the request still open. The first allocation goes out without credentials;
 * adoptChallenge() copies the server's error answer, and the later requests take REALM and NONCE
 * from that copy. The builders start with forgetOpenRequest() and end in finish(), which records
 * the new transaction ID, so a failed build leaves no request open. validate() clears that record
 * once a matching answer passes.
 */
#include "tlv_sdk/src/client/core/comm/links/TurnTransactions.h"

#include <stun/usages/turn.h>

#include <algorithm>
#include <cstring>

namespace tlv::comm {
namespace {

// Working space for one request; finish() cuts the vector down to the length really used.
constexpr std::size_t kRequestBufferSize = 500;

// Zero-terminated, as libnice expects: every attribute up to those of TURN and ICE.
const uint16_t* knownTurnAttributes() {
    // The agent keeps this pointer and not a copy, so the list is static and is never changed
    // after its first use. It holds 37 types, 0x0001 to 0x0025, followed by the terminating 0.
    static const std::vector<uint16_t> types = [] {
        std::vector<uint16_t> list;
        for (uint16_t type = 0x0001; type <= 0x0025; ++type)
            list.push_back(type);
        list.push_back(0);
        return list;
    }();
    return types.data();
}

// libnice trims surrounding quotes and trailing NULs before hashing the REALM and the
// credentials, with an unsigned length: a value with nothing else in it wraps that length.
bool beyondQuotesAndNuls(const char* value, std::size_t length) {
    // An empty value gives false as well, because any_of finds nothing in an empty range. A value
    // of two quotes is refused, while a quoted letter passes.
    return std::any_of(value, value + length, [](char c) { return c != '"' && c != '\0'; });
}

// An attribute that is present but empty has length 0 and fails the last check. A value of 763
// bytes is still accepted, one of 764 is not.
bool usableChallengeValue(const StunMessage& answer, StunAttribute type) {
    std::uint16_t length = 0;
    const auto* value = static_cast<const char*>(stun_message_find(&answer, type, &length));
    if (value == nullptr || length > TurnTransactions::kMaxChallengeValueLength)
        return false;
    return beyondQuotesAndNuls(value, length);
}

}  // namespace

TurnTransactions::TurnTransactions(std::string userName, std::string password)
    : userName_(std::move(userName)), password_(std::move(password)) {
    // With the long-term flag the integrity key is hashed from user name, realm and password, so
    // signed requests need a REALM from the server first.
    stun_agent_init(&agent_, knownTurnAttributes(), STUN_COMPATIBILITY_RFC5389,
                    static_cast<StunAgentUsageFlags>(
                        STUN_AGENT_USAGE_LONG_TERM_CREDENTIALS | STUN_AGENT_USAGE_USE_FINGERPRINT |
                        STUN_AGENT_USAGE_ADD_SOFTWARE | STUN_AGENT_USAGE_NO_INDICATION_AUTH));
    stun_agent_set_software(&agent_, "Tolvio client");
}

bool TurnTransactions::credentialsUsable() const {
    return beyondQuotesAndNuls(userName_.data(), userName_.size()) &&
           beyondQuotesAndNuls(password_.data(), password_.size());
}

std::vector<std::uint8_t> TurnTransactions::allocateWithoutCredentials() {
    // Comes before anything that can fail, so the old transaction is given up even when no new
    // request results.
    forgetOpenRequest();
    std::vector<std::uint8_t> buffer(kRequestBufferSize);
    StunMessage message;
    // No earlier answer and no credentials are passed, so the request goes out unsigned and the
    // server replies with its challenge. The two -1 values leave out the bandwidth and lifetime
    // attributes.
    const std::size_t length = stun_usage_turn_create(
        &agent_, &message, buffer.data(), buffer.size(), nullptr, STUN_USAGE_TURN_REQUEST_PORT_NORMAL, -1, -1,
        nullptr, 0, nullptr, 0, STUN_USAGE_TURN_COMPATIBILITY_RFC5766);
    return finish(message, buffer, length);
}

// Needs a successful adoptChallenge() beforehand: libnice reads REALM and NONCE out of challenge_,
// which has no buffer until then.
std::vector<std::uint8_t> TurnTransactions::allocate(std::uint32_t lifetimeSeconds) {
    forgetOpenRequest();
    if (!credentialsUsable())
        return {};
    std::vector<std::uint8_t> buffer(kRequestBufferSize);
    StunMessage message;
    const std::size_t length = stun_usage_turn_create(
        &agent_, &message, buffer.data(), buffer.size(), &challenge_, STUN_USAGE_TURN_REQUEST_PORT_NORMAL, -1,
        static_cast<int32_t>(lifetimeSeconds), userName(), userName_.size(), password(), password_.size(),
        STUN_USAGE_TURN_COMPATIBILITY_RFC5766);
    return finish(message, buffer, length);
}

// Uses the same stored challenge as allocate(), so after a stale nonce the new one must be adopted
// before the request is built again. In TURN, a lifetime of 0 asks the server to delete the
// allocation.
std::vector<std::uint8_t> TurnTransactions::refresh(std::uint32_t lifetimeSeconds) {
    forgetOpenRequest();
    if (!credentialsUsable())
        return {};
    std::vector<std::uint8_t> buffer(kRequestBufferSize);
    StunMessage message;
    const std::size_t length = stun_usage_turn_create_refresh(
        &agent_, &message, buffer.data(), buffer.size(), &challenge_, static_cast<int32_t>(lifetimeSeconds),
        userName(), userName_.size(), password(), password_.size(), STUN_USAGE_TURN_COMPATIBILITY_RFC5766);
    return finish(message, buffer, length);
}

// libnice has no ChannelBind usage: the request is put together from its attribute helpers.
std::vector<std::uint8_t> TurnTransactions::channelBind(const boost::asio::ip::udp::endpoint& peer,
                                                        std::uint16_t channel) {
    forgetOpenRequest();
    if (!credentialsUsable())
        return {};
    std::vector<std::uint8_t> buffer(kRequestBufferSize);
    StunMessage message;
    if (!stun_agent_init_request(&agent_, &message, buffer.data(), buffer.size(), STUN_CHANNELBIND))
        return {};
    // sockaddr_storage has room for an IPv4 or an IPv6 address; only the peer's own size is copied
    // and later passed on.
    sockaddr_storage peerAddress{};
    std::memcpy(&peerAddress, peer.data(), peer.size());
    uint16_t realmLength = 0;
    uint16_t nonceLength = 0;
    // Both pointers lead into challengeBytes_ and hold only until the next adoptChallenge().
    const void* realm = stun_message_find(&challenge_, STUN_ATTRIBUTE_REALM, &realmLength);
    const void* nonce = stun_message_find(&challenge_, STUN_ATTRIBUTE_NONCE, &nonceLength);
    // The chain stops at the first attribute that is missing or does not fit. The channel number
    // fills the upper half of its 32-bit attribute and the lower half is reserved, so 0x4000
    // becomes 0x40000000.
    const bool built =
        realm && nonce &&
        stun_message_append32(&message, STUN_ATTRIBUTE_CHANNEL_NUMBER, std::uint32_t{channel} << 16) ==
            STUN_MESSAGE_RETURN_SUCCESS &&
        stun_message_append_xor_addr(&message, STUN_ATTRIBUTE_XOR_PEER_ADDRESS, &peerAddress,
                                     static_cast<socklen_t>(peer.size())) == STUN_MESSAGE_RETURN_SUCCESS &&
        stun_message_append_bytes(&message, STUN_ATTRIBUTE_USERNAME, userName_.data(), userName_.size()) ==
            STUN_MESSAGE_RETURN_SUCCESS &&
        stun_message_append_bytes(&message, STUN_ATTRIBUTE_NONCE, nonce, nonceLength) == STUN_MESSAGE_RETURN_SUCCESS &&
        stun_message_append_bytes(&message, STUN_ATTRIBUTE_REALM, realm, realmLength) == STUN_MESSAGE_RETURN_SUCCESS;
    if (!built)
        return {};
    // Must follow the last attribute: it signs what has been written so far, and libnice takes the
    // user name and realm for the key from the message itself.
    const std::size_t length = stun_agent_finish_message(&agent_, &message, password(), password_.size());
    return finish(message, buffer, length);
}

// Common end of the builders. A length of 0 means that the agent failed, and then nothing is
// recorded.
std::vector<std::uint8_t> TurnTransactions::finish(StunMessage& message, std::vector<std::uint8_t>& buffer,
                                                   std::size_t length) {
    if (length == 0)
        return {};
    stun_message_id(&message, openRequest_);
    hasOpenRequest_ = true;
    buffer.resize(length);
    // The buffer is a reference parameter, so without the move the return would copy it.
    return std::move(buffer);
}

bool TurnTransactions::adoptChallenge(const StunMessage& errorAnswer) {
    // Both values are checked before anything is overwritten, which keeps the previous challenge
    // whole on refusal.
    if (!usableChallengeValue(errorAnswer, STUN_ATTRIBUTE_REALM) ||
        !usableChallengeValue(errorAnswer, STUN_ATTRIBUTE_NONCE))
        return false;
    const std::size_t length = stun_message_length(&errorAnswer);
    // The answer points into the caller's received bytes, so the whole message is copied. The copy
    // may move the vector's storage, hence the buffer pointer is set again below.
    challengeBytes_.assign(errorAnswer.buffer, errorAnswer.buffer + length);
    challenge_ = StunMessage{};
    challenge_.agent = &agent_;
    challenge_.buffer = challengeBytes_.data();
    challenge_.buffer_len = challengeBytes_.size();
    return true;
}

StunValidationStatus TurnTransactions::validate(const std::uint8_t* bytes, std::size_t length, StunMessage& message) {
    if (!credentialsUsable())
        return STUN_VALIDATION_UNAUTHORIZED;
    // The entry with a null user name ends the list for libnice's default validater.
    StunDefaultValidaterData credentials[] = {
        {userName(), userName_.size(), password(), password_.size()}, {nullptr, 0, nullptr, 0}};
    const StunValidationStatus status =
        stun_agent_validate(&agent_, &message, bytes, length, stun_agent_default_validater, credentials);
    // With another status the record stays, and the next builder or forgetOpenRequest() still
    // tells the agent to drop the transaction.
    if (status == STUN_VALIDATION_SUCCESS && hasOpenRequest_) {
        StunTransactionId id;
        stun_message_id(&message, id);
        // The agent itself lets go of a transaction once it is answered.
        if (std::memcmp(id, openRequest_, sizeof id) == 0)
            hasOpenRequest_ = false;
    }
    return status;
}

// May be called at any time; without an open request it does nothing.
void TurnTransactions::forgetOpenRequest() {
    if (hasOpenRequest_) {
        stun_agent_forget_transaction(&agent_, openRequest_);
        hasOpenRequest_ = false;
    }
}

}  // namespace tlv::comm
