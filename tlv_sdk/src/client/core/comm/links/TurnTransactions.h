#pragma once

#include <boost/asio/ip/udp.hpp>

#include <stun/stunagent.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tlv::comm {

// Builds and checks the TURN requests of one allocation with long-term credentials. At most one
// request is awaiting its answer: building the next one, or abandoning it, makes the STUN agent
// forget it, since the agent keeps a fixed number of transactions and never drops one itself.
class TurnTransactions {
public:
    TurnTransactions(std::string userName, std::string password);

    TurnTransactions(const TurnTransactions&) = delete;
    TurnTransactions& operator=(const TurnTransactions&) = delete;

    // libnice trims quotes and NULs from the user name and password before hashing them and
    // reads before the value when nothing else is left: such credentials never reach it.
    bool credentialsUsable() const;

    // Each returns the request's bytes, empty when the agent could not build it (also when
    // the credentials are not usable).
    std::vector<std::uint8_t> allocateWithoutCredentials();
    std::vector<std::uint8_t> allocate(std::uint32_t lifetimeSeconds);
    std::vector<std::uint8_t> refresh(std::uint32_t lifetimeSeconds);
    std::vector<std::uint8_t> channelBind(const boost::asio::ip::udp::endpoint& peer, std::uint16_t channel);

    // Longest REALM and NONCE accepted: 127 characters of UTF-8.
    static constexpr std::uint16_t kMaxChallengeValueLength = 763;

    // Keeps the server's REALM and NONCE from a 401 or 438 answer for the requests that follow.
    // Error answers carry no integrity, so a challenge whose REALM or NONCE is missing, empty,
    // only quotes and NULs, or overlong is refused (false) and the previous one kept.
    bool adoptChallenge(const StunMessage& errorAnswer);

    // Accepts only an answer to the request awaiting one whose MESSAGE-INTEGRITY holds with
    // this allocation's key (error answers may come without it). On success `message` refers to bytes.
    StunValidationStatus validate(const std::uint8_t* bytes, std::size_t length, StunMessage& message);

    void forgetOpenRequest();

private:
    std::vector<std::uint8_t> finish(StunMessage& message, std::vector<std::uint8_t>& buffer, std::size_t length);
    std::uint8_t* userName() { return reinterpret_cast<std::uint8_t*>(userName_.data()); }
    std::uint8_t* password() { return reinterpret_cast<std::uint8_t*>(password_.data()); }

    StunAgent agent_;
    std::string userName_;
    std::string password_;
    std::vector<std::uint8_t> challengeBytes_;
    StunMessage challenge_{};
    StunTransactionId openRequest_{};
    bool hasOpenRequest_ = false;
};

}  // namespace tlv::comm
