#include "tlv_sdk/src/common/mediapath/ice/IceLinkManagement.h"

#include "tlv_sdk/src/common/mediapath/ice/AsioLinkOwner.h"

#include "tests/tlv_sdk/mediapath/ice/StunTestMessages.h"
#include "tests/tlv_sdk/support/LogCapture.h"
#include "tests/tlv_sdk/mediapath/support/LoopbackUdp.h"
#include "tests/tlv_sdk/mediapath/support/RunUntil.h"

#include <gtest/gtest.h>

#include <set>

namespace tlv::comm {
namespace {

using boost::asio::ip::udp;
using netio::IceCredentials;
using test::Bytes;

constexpr std::uint16_t kUseCandidate = 0x0025;
constexpr RetransmissionParams kUdpRelayParams{300, 4, 10};

IceCredentials aliceCredentials() { return {"alic", "alicePasswordLong22ch", "bobf", "bobPasswordIsLong22chr", "alic:bobf"}; }
IceCredentials bobCredentials() { return {"bobf", "bobPasswordIsLong22chr", "alic", "alicePasswordLong22ch", "bobf:alic"}; }

bool isStun(const std::uint8_t* bytes, std::size_t length) {
    return length >= 20 && bytes[0] < 2 && bytes[4] == 0x21 && bytes[5] == 0x12 && bytes[6] == 0xA4 && bytes[7] == 0x42;
}

bool isRequest(const Bytes& message) { return message.size() >= 2 && message[0] == 0 && message[1] == 1; }

// One end of a link: a loopback UDP socket feeding its STUN packets to an IceLinkManagement.
class UdpIceEnd {
public:
    UdpIceEnd(boost::asio::io_context& io, netio::LinkOwner& owner) : udp(io), management(owner, "test") {
        management.send = [this](const std::uint8_t* bytes, std::size_t length) {
            sent.emplace_back(bytes, bytes + length);
            udp.send(bytes, length);
        };
        management.errorHandler = [this](int code) { errors.push_back(code); };
        management.consentStateHandler = [this](int state) { consentStates.push_back(state); };
        udp.onDatagram = [this](const std::uint8_t* bytes, std::size_t length, const udp::endpoint& from) {
            if (isStun(bytes, length)) {
                management.handlePacket(bytes, length, from);
            }
        };
    }

    std::set<Bytes> requestTransactions() const {
        std::set<Bytes> ids;
        for (const Bytes& message : sent) {
            if (isRequest(message)) {
                ids.insert(test::parseStun(message).transactionId);
            }
        }
        return ids;
    }

    test::LoopbackUdp udp;
    IceLinkManagement management;
    std::vector<Bytes> sent;
    std::vector<bool> results;
    std::vector<int> errors;
    std::vector<int> consentStates;
};

class IceOverUdp : public ::testing::Test {
protected:
    boost::asio::io_context io;
};

TEST_F(IceOverUdp, BothEndsReachNominationAndKeepConsent) {
    netio::AsioLinkOwner owner(io, netio::TimeScale(std::chrono::microseconds(50)));
    UdpIceEnd alice(io, owner), bob(io, owner);
    alice.udp.peer = bob.udp.socket.local_endpoint();
    bob.udp.peer = alice.udp.socket.local_endpoint();

    alice.management.startChecks(aliceCredentials(), true, kUdpRelayParams, [&alice](bool succeeded) {
        alice.results.push_back(succeeded);
        if (!succeeded) {
            return;
        }
        if (alice.management.state() == IceLinkState::CheckSucceeded) {
            alice.management.nominate();
        } else {
            alice.management.startConsentFreshness();
        }
    });
    bob.management.startChecks(bobCredentials(), false, kUdpRelayParams, [&bob](bool succeeded) {
        bob.results.push_back(succeeded);
        if (succeeded) {
            bob.management.startConsentFreshness();
        }
    });

    // Check, nomination and at least three consent cycles on each side (a cycle after the
    // first one only starts when the previous request was answered).
    ASSERT_TRUE(test::runUntil(io, [&] {
        return alice.requestTransactions().size() >= 5 && bob.requestTransactions().size() >= 4;
    }));
    EXPECT_EQ(alice.results, (std::vector<bool>{true, true}));
    EXPECT_EQ(bob.results, std::vector<bool>{true});
    EXPECT_EQ(alice.management.state(), IceLinkState::ConsentRunning);
    EXPECT_EQ(bob.management.state(), IceLinkState::ConsentRunning);
    EXPECT_TRUE(alice.errors.empty() && bob.errors.empty());
    EXPECT_TRUE(alice.consentStates.empty() && bob.consentStates.empty());

    // The nominated side keeps USE-CANDIDATE in its consent checks; the other never sends it.
    const Bytes& aliceLast = *std::find_if(alice.sent.rbegin(), alice.sent.rend(), isRequest);
    EXPECT_TRUE(test::parseStun(aliceLast).has(kUseCandidate));
    for (const Bytes& message : bob.sent) {
        EXPECT_FALSE(isRequest(message) && test::parseStun(message).has(kUseCandidate));
    }
    alice.management.consentSender()->stop();
    bob.management.consentSender()->stop();
}

TEST_F(IceOverUdp, SilentPeerFailsAfterTheRetransmissionSchedule) {
    const netio::TimeScale scale(std::chrono::microseconds(10));
    netio::AsioLinkOwner owner(io, scale);
    UdpIceEnd alice(io, owner);
    udp::socket silent(io, udp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    alice.udp.peer = silent.local_endpoint();

    const auto begin = std::chrono::steady_clock::now();
    alice.management.startChecks(aliceCredentials(), true, kUdpRelayParams,
                                 [&alice](bool succeeded) { alice.results.push_back(succeeded); });
    ASSERT_TRUE(test::runUntil(io, [&] { return !alice.results.empty(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, scale(7500));
    EXPECT_EQ(alice.results, std::vector<bool>{false});
    EXPECT_EQ(alice.sent.size(), 5u);
    EXPECT_EQ(alice.requestTransactions().size(), 1u) << "retransmissions repeat the same request";
    EXPECT_EQ(alice.management.state(), IceLinkState::Checking);
}

// Alice's management with its datagrams captured, and Bob's responder answering by hand.
class IceLinkManagementTest : public ::testing::Test {
protected:
    boost::asio::io_context io;
    netio::AsioLinkOwner owner{io};
    IceLinkManagement alice{owner, "test"};
    netio::IceResponder bob{false};
    std::vector<Bytes> sent;
    std::vector<bool> results;
    const udp::endpoint address{boost::asio::ip::make_address_v4("127.0.0.1"), 4000};

    void SetUp() override {
        alice.send = [this](const std::uint8_t* bytes, std::size_t length) { sent.emplace_back(bytes, bytes + length); };
        bob.setCredentials(bobCredentials());
    }
    Bytes bobAnswers(const Bytes& request) {
        Bytes answer;
        bob.handlePacket(request.data(), request.size(),
                         [&answer](const std::uint8_t* bytes, std::size_t length) { answer.assign(bytes, bytes + length); },
                         address);
        return answer;
    }
    void deliver(const Bytes& packet) { alice.handlePacket(packet.data(), packet.size(), address); }
    void start() {
        alice.startChecks(aliceCredentials(), true, kUdpRelayParams, [this](bool ok) { results.push_back(ok); });
    }
};

TEST_F(IceLinkManagementTest, PacketsBeforeStartAreIgnored) {
    netio::IceConnectivityChecker bobChecker(bobCredentials(), false);
    Bytes request;
    bobChecker.createCheck(request);
    deliver(request);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(alice.state(), IceLinkState::Idle);
}

TEST_F(IceLinkManagementTest, DuplicateAnswerInCheckSucceededChangesNothing) {
    start();
    ASSERT_EQ(sent.size(), 1u);
    const Bytes answer = bobAnswers(sent[0]);
    deliver(answer);
    deliver(answer);
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(alice.state(), IceLinkState::CheckSucceeded);
}

TEST_F(IceLinkManagementTest, LateAnswerToTheFirstCheckDoesNotCompleteTheNomination) {
    start();
    const Bytes firstRequest = sent.at(0);
    deliver(bobAnswers(firstRequest));
    const Bytes lateAnswer = bobAnswers(firstRequest);  // answer to a retransmission

    alice.nominate();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(test::parseStun(sent[1]).has(kUseCandidate));
    test::LogCapture log;
    deliver(lateAnswer);
    EXPECT_EQ(alice.state(), IceLinkState::Nominating);
    EXPECT_TRUE(log.contains(logging::WARN, "Unmatched STUN response; local conn check uname: bobf:alic"));

    deliver(bobAnswers(sent[1]));
    EXPECT_EQ(alice.state(), IceLinkState::Nominated);
    EXPECT_EQ(results, (std::vector<bool>{true, true}));
}

TEST_F(IceLinkManagementTest, AnswersTheOtherSidesChecksOnTheLink) {
    start();
    netio::IceConnectivityChecker bobChecker(bobCredentials(), false);
    Bytes request;
    bobChecker.createCheck(request);
    deliver(request);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(bobChecker.handleStunPacket(sent[1].data(), sent[1].size()));
    EXPECT_EQ(alice.state(), IceLinkState::Checking);
}

}  // namespace
}  // namespace tlv::comm
