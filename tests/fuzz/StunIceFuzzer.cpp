// STUN packets as they arrive on an ICE link: the responder that answers the other side's
// checks and the checker that recognises answers to ours. Random bytes never carry a valid
// MESSAGE-INTEGRITY, so each packet can ask to be signed again after mutation; the responder's
// answers must always be well-formed STUN.
#include "tests/fuzz/support/FuzzSupport.h"
#include "tests/fuzz/support/StunRebuild.h"

#include "tlv_sdk/src/common/mediapath/ice/IceConnectivityChecker.h"
#include "tlv_sdk/src/common/mediapath/ice/IceResponder.h"
#include "tlv_sdk/src/common/mediapath/ice/StunAgentSetup.h"

#include <stun/stunagent.h>
#include <stun/stunmessage.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Flags in the first byte of each packet.
constexpr std::uint8_t kControlling = 0x01;    // the responder's role; the first packet's counts
constexpr std::uint8_t kSignAsRequest = 0x02;  // with our password, as the other side signs its checks
constexpr std::uint8_t kSignAsAnswer = 0x04;   // with the other side's password, answering a check we just built

constexpr std::size_t kHeaderSize = 20;

tlv::netio::IceCredentials testCredentials() {
    tlv::netio::IceCredentials credentials;
    credentials.localUserFragment = "LOCL";
    credentials.localPassword = "local-password-0123456789";
    credentials.setRemote("REMO", "remote-password-0123456789");
    return credentials;
}

// The message signed with `password`, as `transactionId`'s answer when given.
std::vector<std::uint8_t> resign(const std::uint8_t* bytes, std::size_t length, const std::string& password,
                                 const std::uint8_t* transactionId) {
    StunAgent agent;
    tlv::netio::initIceStunAgent(agent);
    return fuzz::rebuildStun(agent, bytes, length, reinterpret_cast<const std::uint8_t*>(password.data()),
                             password.size(), transactionId);
}

void checkWellFormed(const std::uint8_t* answer, std::size_t length) {
    FUZZ_CHECK(stun_message_validate_buffer_length(answer, length, true) == static_cast<int>(length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tlv::netio::IceCredentials credentials = testCredentials();
    const boost::asio::ip::udp::endpoint source(boost::asio::ip::make_address("192.0.2.7"), 40000);
    tlv::netio::IceConnectivityChecker checker(credentials, true);
    std::unique_ptr<tlv::netio::IceResponder> responder;
    std::vector<std::uint8_t> lastCheck;

    fuzz::forEachPacket(data, size, [&](const std::uint8_t* packet, std::size_t length) {
        if (length < 1) {
            return;
        }
        const std::uint8_t flags = packet[0];
        if (!responder) {
            responder = std::make_unique<tlv::netio::IceResponder>(flags & kControlling);
            responder->setCredentials(credentials);
        }
        std::vector<std::uint8_t> bytes(packet + 1, packet + length);
        if (flags & kSignAsAnswer) {
            checker.createCheck(lastCheck);
            if (lastCheck.size() < kHeaderSize) {
                return;
            }
            bytes = resign(bytes.data(), bytes.size(), credentials.remotePassword, lastCheck.data() + 4);
        } else if (flags & kSignAsRequest) {
            bytes = resign(bytes.data(), bytes.size(), credentials.localPassword, nullptr);
        }
        responder->handlePacket(bytes.data(), bytes.size(), checkWellFormed, source);
        checker.handleStunPacket(bytes.data(), bytes.size());
    });
    return 0;
}
