// STUN packets as they arrive on an ICE link: the responder that answers the other side's
// checks and the checker that recognises answers to ours. Random bytes never carry a valid
// MESSAGE-INTEGRITY, so each packet can ask to be signed again after mutation; the responder's
// answers must always be well-formed STUN.
#include "tests/fuzz/support/FuzzSupport.h"

#include "tlv_sdk/src/common/mediapath/ice/IceConnectivityChecker.h"
#include "tlv_sdk/src/common/mediapath/ice/IceResponder.h"
#include "tlv_sdk/src/common/mediapath/ice/StunAgentSetup.h"

#include <stun/stunagent.h>
#include <stun/stunmessage.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Flags in the first byte of each packet.
constexpr std::uint8_t kControlling = 0x01;    // the responder's role; the first packet's counts
constexpr std::uint8_t kSignAsRequest = 0x02;  // with our password, as the other side signs its checks
constexpr std::uint8_t kSignAsAnswer = 0x04;   // with the other side's password, answering a check we just built

constexpr std::uint16_t kMessageIntegrity = 0x0008;
constexpr std::uint16_t kFingerprint = 0x8028;
constexpr std::size_t kHeaderSize = 20;

tlv::netio::IceCredentials testCredentials() {
    tlv::netio::IceCredentials credentials;
    credentials.localUserFragment = "LOCL";
    credentials.localPassword = "local-password-0123456789";
    credentials.setRemote("REMO", "remote-password-0123456789");
    return credentials;
}

std::uint16_t readU16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

// The message's header and attributes (up to the first malformed one) with fresh
// MESSAGE-INTEGRITY and FINGERPRINT; empty when it cannot be rebuilt.
std::vector<std::uint8_t> resign(const std::uint8_t* bytes, std::size_t length, const std::string& password,
                                 const std::uint8_t* transactionId) {
    if (length < kHeaderSize) {
        return {};
    }
    StunAgent agent;
    tlv::netio::initIceStunAgent(agent);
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
    const std::size_t finished = stun_agent_finish_message(
        &agent, &message, reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
    // Exactly as long as the message, so reading past its end is caught.
    return std::vector<std::uint8_t>(rebuilt.begin(), rebuilt.begin() + finished);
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
