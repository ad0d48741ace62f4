#pragma once

#include <stun/stunagent.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tlv::test {

// Answers a TURN element's requests the way a TURN server would, without a network, signing
// with the key the test chooses.
class ScriptedTurnServer {
public:
    using Bytes = std::vector<std::uint8_t>;

    static constexpr const char* kUser = "media-user";
    static constexpr const char* kPassword = "relay-secret-7";
    static constexpr const char* kRealm = "forged.test";
    static constexpr const char* kNonce = "4b1d0c0ffee5eed";

    // The long-term key of kUser in kRealm with this password.
    static Bytes longTermKey(const std::string& password);

    ScriptedTurnServer();

    // An error answer (401 unless told) with REALM and NONCE, unsigned as servers send them.
    Bytes challenge(const Bytes& request, const std::string& realm = kRealm, const std::string& nonce = kNonce,
                    StunError code = STUN_ERROR_UNAUTHORIZED);
    // Allocate success with relayed and mapped addresses and LIFETIME.
    Bytes allocated(const Bytes& request, const Bytes& key, std::uint32_t lifetimeSeconds = 600);
    // Refresh success with LIFETIME.
    Bytes refreshed(const Bytes& request, const Bytes& key, std::uint32_t lifetimeSeconds);
    // ChannelBind success.
    Bytes bound(const Bytes& request, const Bytes& key);

private:
    bool parse(const Bytes& request, StunMessage& message);
    StunMessage startSuccess(const Bytes& request);
    Bytes finish(StunMessage& answer, const std::uint8_t* key, std::size_t keyLength);

    StunAgent agent_;
    std::uint8_t buffer_[2048];
};

}  // namespace tlv::test
