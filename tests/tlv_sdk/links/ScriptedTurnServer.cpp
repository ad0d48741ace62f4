/*
 * Plays the server side of a TURN exchange in memory: a request goes in as bytes and the matching
 * answer comes out as bytes. Each answer takes the same path: the request is validated with the
 * STUN agent, an answer carrying its transaction is started in the shared buffer, attributes are
 * appended, and finishing signs it and copies it out. The agent and the buffer are reused from one
 * answer to the next, so one answer must be finished before another is started.
 */
#include "tests/tlv_sdk/links/ScriptedTurnServer.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <netinet/in.h>

namespace tlv::test {

// The long-term credential key of STUN is the MD5 digest of "user:realm:password", so a different
// password gives a different key.
ScriptedTurnServer::Bytes ScriptedTurnServer::longTermKey(const std::string& password) {
    const std::string credentials = std::string(kUser) + ":" + kRealm + ":" + password;
    // Sized for the largest digest OpenSSL can write, then cut to the length it reports, 16 bytes
    // for MD5.
    Bytes key(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_Digest(credentials.data(), credentials.size(), key.data(), &length, EVP_md5(), nullptr);
    key.resize(length);
    return key;
}

ScriptedTurnServer::ScriptedTurnServer() {
    // Credentials are ignored so that signed requests validate without a password lookup; the
    // tests are about how the client judges answers. With the fingerprint flag the agent ends its
    // messages with FINGERPRINT.
    stun_agent_init(&agent_, STUN_ALL_KNOWN_ATTRIBUTES, STUN_COMPATIBILITY_RFC5389,
                    static_cast<StunAgentUsageFlags>(STUN_AGENT_USAGE_IGNORE_CREDENTIALS | STUN_AGENT_USAGE_USE_FINGERPRINT));
}

ScriptedTurnServer::Bytes ScriptedTurnServer::challenge(const Bytes& request, const std::string& realm,
                                                        const std::string& nonce, StunError code) {
    StunMessage message;
    StunMessage answer;
    if (!parse(request, message))
        return {};
    stun_agent_init_error(&agent_, &answer, buffer_, sizeof buffer_, &message, code);
    stun_message_append_bytes(&answer, STUN_ATTRIBUTE_REALM, realm.data(), realm.size());
    stun_message_append_bytes(&answer, STUN_ATTRIBUTE_NONCE, nonce.data(), nonce.size());
    // A null key leaves MESSAGE-INTEGRITY out.
    return finish(answer, nullptr, 0);
}

ScriptedTurnServer::Bytes ScriptedTurnServer::allocated(const Bytes& request, const Bytes& key,
                                                        std::uint32_t lifetimeSeconds) {
    StunMessage answer = startSuccess(request);
    // One loopback address serves as both relayed and mapped address. Port and address must be in
    // network byte order before they are appended.
    sockaddr_storage address{};
    auto* ipv4 = reinterpret_cast<sockaddr_in*>(&address);
    ipv4->sin_family = AF_INET;
    ipv4->sin_port = htons(20000);
    ipv4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    stun_message_append_xor_addr(&answer, STUN_ATTRIBUTE_XOR_RELAYED_ADDRESS, &address, sizeof(sockaddr_in));
    stun_message_append_xor_addr(&answer, STUN_ATTRIBUTE_XOR_MAPPED_ADDRESS, &address, sizeof(sockaddr_in));
    stun_message_append32(&answer, STUN_ATTRIBUTE_LIFETIME, lifetimeSeconds);
    return finish(answer, key.data(), key.size());
}

ScriptedTurnServer::Bytes ScriptedTurnServer::refreshed(const Bytes& request, const Bytes& key,
                                                        std::uint32_t lifetimeSeconds) {
    StunMessage answer = startSuccess(request);
    stun_message_append32(&answer, STUN_ATTRIBUTE_LIFETIME, lifetimeSeconds);
    return finish(answer, key.data(), key.size());
}

ScriptedTurnServer::Bytes ScriptedTurnServer::bound(const Bytes& request, const Bytes& key) {
    StunMessage answer = startSuccess(request);
    return finish(answer, key.data(), key.size());
}

bool ScriptedTurnServer::parse(const Bytes& request, StunMessage& message) {
    const StunValidationStatus status =
        stun_agent_validate(&agent_, &message, request.data(), request.size(), nullptr, nullptr);
    // A non-fatal expectation, because ASSERT cannot be used in a function that returns a value;
    // the caller learns of the failure from the result.
    EXPECT_EQ(status, STUN_VALIDATION_SUCCESS);
    return status == STUN_VALIDATION_SUCCESS;
}

StunMessage ScriptedTurnServer::startSuccess(const Bytes& request) {
    StunMessage message;
    // Zeroed so that the buffer pointer stays null when the request is not valid; finish() tests
    // for that.
    StunMessage answer{};
    if (parse(request, message))
        stun_agent_init_response(&agent_, &answer, buffer_, sizeof buffer_, &message);
    return answer;
}

ScriptedTurnServer::Bytes ScriptedTurnServer::finish(StunMessage& answer, const std::uint8_t* key,
                                                     std::size_t keyLength) {
    if (answer.buffer == nullptr)
        return {};
    const std::size_t length = stun_agent_finish_message(&agent_, &answer, key, keyLength);
    // Copied out because the next answer overwrites the buffer.
    return Bytes(buffer_, buffer_ + length);
}

}  // namespace tlv::test
