// Answers from a TURN server (or anyone on the path) as the TURN element of a relayed link
// reads them, from the first Allocate through channel binding and refreshes. Each answer can
// take the transaction id of the element's last request and be signed with the allocation's
// long-term key, so the fuzzer reaches every state; unsigned error answers are what anyone
// who sees a transaction id can send.
#include "tests/fuzz/support/FuzzSupport.h"
#include "tests/fuzz/support/StunRebuild.h"
#include "tests/tlv_sdk/mediapath/support/ManualLinkOwner.h"

#include "tlv_sdk/src/client/core/comm/links/TurnLinkElement.h"

#include <openssl/evp.h>
#include <stun/stunagent.h>
#include <stun/stunmessage.h>

#include <boost/asio/io_context.hpp>

#include <string>
#include <vector>

namespace {

// Flags in the first byte of each packet.
constexpr std::uint8_t kAsAnswer = 0x01;     // with the transaction id of the element's last request
constexpr std::uint8_t kSigned = 0x02;       // with the long-term key of the last request's REALM
constexpr std::uint8_t kFireTimers = 0x04;   // the refresh timers expire first
constexpr std::uint8_t kAsIs = 0x08;         // the bytes unchanged: ChannelData, malformed STUN

constexpr const char* kUser = "media-user";
constexpr const char* kPassword = "relay-secret-7";
constexpr std::size_t kHeaderSize = 20;

using Bytes = std::vector<std::uint8_t>;

// MD5(user ":" realm ":" password) with the REALM the element sent in `request`.
Bytes longTermKey(const Bytes& request) {
    StunMessage message{};
    message.buffer = const_cast<std::uint8_t*>(request.data());
    message.buffer_len = request.size();
    std::uint16_t realmLength = 0;
    const auto* realm = static_cast<const char*>(stun_message_find(&message, STUN_ATTRIBUTE_REALM, &realmLength));
    const std::string credentials =
        std::string(kUser) + ":" + (realm ? std::string(realm, realmLength) : std::string()) + ":" + kPassword;
    Bytes key(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_Digest(credentials.data(), credentials.size(), key.data(), &length, EVP_md5(), nullptr);
    key.resize(length);
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    boost::asio::io_context io;
    tlv::test::ManualLinkOwner owner(io);
    auto pool = std::make_shared<tlv::netio::PacketPool>(1792);
    tlv::comm::TurnLinkElement turn(owner, pool);
    Bytes lastRequest;
    turn.configure({kUser, kPassword}, boost::asio::ip::udp::endpoint(boost::asio::ip::address_v4::loopback(), 5004),
                   {300, 4, 10});
    turn.setSendCallback([&](tlv::netio::NetworkPacket packet) {
        lastRequest.assign(packet.data, packet.data + packet.length);
        pool->release(packet);
    });
    turn.setPacketCallback([](const std::uint8_t*, unsigned) {});
    turn.setErrorCallback([](int) {});
    turn.onSocketConnected();

    fuzz::forEachPacket(data, size, [&](const std::uint8_t* packet, std::size_t length) {
        if (length < 1) {
            return;
        }
        const std::uint8_t flags = packet[0];
        if (flags & kFireTimers) {
            for (tlv::test::ManualDeadlineTimer* timer : owner.timers) {
                timer->fire();
            }
        }
        Bytes bytes(packet + 1, packet + length);
        if (!(flags & kAsIs)) {
            // A fresh agent each time: one keeps only a few requests it built.
            StunAgent server;
            stun_agent_init(&server, STUN_ALL_KNOWN_ATTRIBUTES, STUN_COMPATIBILITY_RFC5389,
                            static_cast<StunAgentUsageFlags>(STUN_AGENT_USAGE_IGNORE_CREDENTIALS |
                                                             STUN_AGENT_USAGE_USE_FINGERPRINT));
            const bool answer = (flags & kAsAnswer) && lastRequest.size() >= kHeaderSize;
            const Bytes key = (flags & kSigned) ? longTermKey(lastRequest) : Bytes();
            bytes = fuzz::rebuildStun(server, bytes.data(), bytes.size(), key.empty() ? nullptr : key.data(),
                                      key.size(), answer ? lastRequest.data() + 4 : nullptr);
        }
        turn.onSocketPacket(bytes.data(), static_cast<unsigned>(bytes.size()));
    });
    turn.close();
    return 0;
}
