#include "tlv_sdk/src/client/core/comm/links/TurnLinkElement.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <openssl/md5.h>
#include <stun/stunagent.h>

#include <gtest/gtest.h>

#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using tlv::comm::TurnLinkElement;
namespace asio = boost::asio;

constexpr const char* kUser = "media-user";
constexpr const char* kPassword = "relay-secret-7";
constexpr const char* kRealm = "forged.test";

using Bytes = std::vector<std::uint8_t>;

// Answers the element's requests the way a TURN server would, signing with a chosen key.
class ScriptedTurnServer {
public:
    ScriptedTurnServer() {
        stun_agent_init(&agent_, STUN_ALL_KNOWN_ATTRIBUTES, STUN_COMPATIBILITY_RFC5389,
                        static_cast<StunAgentUsageFlags>(STUN_AGENT_USAGE_IGNORE_CREDENTIALS | STUN_AGENT_USAGE_USE_FINGERPRINT));
    }

    Bytes challenge(const Bytes& request) {
        StunMessage message;
        StunMessage answer;
        parse(request, message);
        stun_agent_init_error(&agent_, &answer, buffer_, sizeof buffer_, &message, STUN_ERROR_UNAUTHORIZED);
        stun_message_append_string(&answer, STUN_ATTRIBUTE_REALM, kRealm);
        stun_message_append_string(&answer, STUN_ATTRIBUTE_NONCE, "4b1d0c0ffee5eed");
        return finish(answer, nullptr, 0);
    }

    Bytes allocated(const Bytes& request, const Bytes& key) {
        StunMessage message;
        StunMessage answer;
        parse(request, message);
        stun_agent_init_response(&agent_, &answer, buffer_, sizeof buffer_, &message);
        sockaddr_storage address{};
        auto* ipv4 = reinterpret_cast<sockaddr_in*>(&address);
        ipv4->sin_family = AF_INET;
        ipv4->sin_port = htons(20000);
        ipv4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        stun_message_append_xor_addr(&answer, STUN_ATTRIBUTE_XOR_RELAYED_ADDRESS, &address, sizeof(sockaddr_in));
        stun_message_append_xor_addr(&answer, STUN_ATTRIBUTE_XOR_MAPPED_ADDRESS, &address, sizeof(sockaddr_in));
        stun_message_append32(&answer, STUN_ATTRIBUTE_LIFETIME, 600);
        return finish(answer, key.data(), key.size());
    }

private:
    void parse(const Bytes& request, StunMessage& message) {
        ASSERT_EQ(stun_agent_validate(&agent_, &message, request.data(), request.size(), nullptr, nullptr),
                  STUN_VALIDATION_SUCCESS);
    }
    Bytes finish(StunMessage& answer, const std::uint8_t* key, std::size_t keyLength) {
        const std::size_t length = stun_agent_finish_message(&agent_, &answer, key, keyLength);
        return Bytes(buffer_, buffer_ + length);
    }

    StunAgent agent_;
    std::uint8_t buffer_[512];
};

Bytes longTermKey(const std::string& password) {
    const std::string credentials = std::string(kUser) + ":" + kRealm + ":" + password;
    Bytes key(MD5_DIGEST_LENGTH);
    MD5(reinterpret_cast<const unsigned char*>(credentials.data()), credentials.size(), key.data());
    return key;
}

struct SigningCase {
    const char* name;
    Bytes key;
    bool accepted;
};

// An Allocate answer counts only when its MESSAGE-INTEGRITY holds with the allocation's key.
TEST(TurnAnswerIntegrityTest, AllocateSuccessNeedsTheLongTermKey) {
    const SigningCase cases[] = {
        {"long-term key", longTermKey(kPassword), true},
        {"key of another password", longTermKey("guessed"), false},
        {"unsigned", {}, false},
    };
    for (const auto& signing : cases) {
        tlv::test::LogCapture log;
        asio::io_context io;
        auto pool = std::make_shared<tlv::netio::PacketPool>(1792);
        TurnLinkElement turn(io, pool);
        turn.configure({kUser, kPassword}, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 5004),
                       {300, 4, 10});
        std::vector<Bytes> requests;
        turn.setSendCallback([&](tlv::netio::NetworkPacket packet) {
            requests.emplace_back(packet.data, packet.data + packet.length);
            pool->release(packet);
        });
        ScriptedTurnServer server;

        turn.onSocketConnected();
        ASSERT_EQ(requests.size(), 1u);
        const Bytes challenge = server.challenge(requests.back());
        turn.onSocketPacket(challenge.data(), static_cast<unsigned>(challenge.size()));
        ASSERT_EQ(turn.state(), TurnLinkElement::AuthenticatedAllocateSent) << signing.name;

        const Bytes answer = server.allocated(requests.back(), signing.key);
        turn.onSocketPacket(answer.data(), static_cast<unsigned>(answer.size()));
        EXPECT_EQ(turn.state() == TurnLinkElement::ChannelBindSent, signing.accepted) << signing.name;
        EXPECT_EQ(log.contains(tlv::logging::ERROR, "STUN validation error"), !signing.accepted) << signing.name;
        turn.close();
    }
}

}  // namespace
