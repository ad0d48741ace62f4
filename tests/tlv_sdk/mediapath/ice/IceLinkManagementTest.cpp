/*
 * Covers the life of an ICE link from the first check through nomination to consent freshness and
 * closing. Two tests run over loopback UDP with scaled timers, where both ends really exchange
 * packets. The rest capture Alice's datagrams in a vector, let Bob's responder answer by hand and
 * fire the consent timer manually, which makes late, repeated and missing answers reproducible.
 * The order is startChecks, nominate after the first success, then startConsentFreshness; the
 * tests follow it through state(), the result callback and the requests sent.
 */
#include "tlv_sdk/src/common/mediapath/ice/IceLinkManagement.h"

#include "tlv_sdk/src/common/mediapath/ice/AsioLinkOwner.h"

#include "tests/tlv_sdk/mediapath/ice/StunTestMessages.h"
#include "tests/tlv_sdk/support/LogCapture.h"
#include "tests/tlv_sdk/mediapath/support/LoopbackUdp.h"
#include "tests/tlv_sdk/mediapath/support/ManualLinkOwner.h"
#include "tests/tlv_sdk/mediapath/support/RunUntil.h"

#include <gtest/gtest.h>

#include <set>

namespace tlv::comm {
namespace {

using boost::asio::ip::udp;
using netio::IceCredentials;
using test::Bytes;

constexpr std::uint16_t kUseCandidate = 0x0025;
// With these values the silent-peer test expects five sends in total and a failure no earlier than
// 7500 ms on the scaled clock.
constexpr RetransmissionParams kUdpRelayParams{300, 4, 10};

// Mirrored sets: Alice's local name and password are Bob's remote ones, so each side can verify
// what the other signs.
IceCredentials aliceCredentials() { return {"alic", "alicePasswordLong22ch", "bobf", "bobPasswordIsLong22chr", "alic:bobf"}; }
IceCredentials bobCredentials() { return {"bobf", "bobPasswordIsLong22chr", "alic", "alicePasswordLong22ch", "bobf:alic"}; }

bool isStun(const std::uint8_t* bytes, std::size_t length) {
    // A STUN header is 20 bytes long, starts with two zero bits and carries the magic cookie
    // 0x2112A442 in bytes 4 to 7. The length is tested first so that the later reads stay in
    // bounds.
    return length >= 20 && bytes[0] < 2 && bytes[4] == 0x21 && bytes[5] == 0x12 && bytes[6] == 0xA4 && bytes[7] == 0x42;
}

// Type 0x0001 is a binding request. A success response has type 0x0101, starts with 1 and is
// therefore left out.
bool isRequest(const Bytes& message) { return message.size() >= 2 && message[0] == 0 && message[1] == 1; }

// One end of a link: a loopback UDP socket feeding its STUN packets to an IceLinkManagement.
class UdpIceEnd {
public:
    UdpIceEnd(boost::asio::io_context& io, netio::LinkOwner& owner) : udp(io), management(owner, "test") {
        management.send = [this](const std::uint8_t* bytes, std::size_t length) {
            // Recorded before transmission, so the list holds requests, retransmissions and
            // answers in the order they were sent.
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

    // Retransmissions share a transaction id and collapse into one entry, so the size counts
    // distinct requests rather than datagrams.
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
    // Both sockets are already bound by their constructors, so the ends can learn each other's
    // port before either sends.
    alice.udp.peer = bob.udp.socket.local_endpoint();
    bob.udp.peer = alice.udp.socket.local_endpoint();

    alice.management.startChecks(aliceCredentials(), true, kUdpRelayParams, [&alice](bool succeeded) {
        alice.results.push_back(succeeded);
        if (!succeeded) {
            return;
        }
        // The same callback runs for the check and again for the nomination, and only the state
        // tells them apart. Nominating starts a second exchange, whose success takes the else
        // branch.
        if (alice.management.state() == IceLinkState::CheckSucceeded) {
            alice.management.nominate();
        } else {
            alice.management.startConsentFreshness();
        }
    });
    bob.management.startChecks(bobCredentials(), false, kUdpRelayParams, [&bob](bool succeeded) {
        bob.results.push_back(succeeded);
        if (succeeded) {
            // The controlled side does not nominate, so it goes from its single successful check
            // straight to consent.
            bob.management.startConsentFreshness();
        }
    });

    // Check, nomination and at least three consent cycles on each side (a cycle after the
    // first one only starts when the previous request was answered).
    ASSERT_TRUE(test::runUntil(io, [&] {
        // Alice needs 1 check + 1 nomination + 3 consent requests = 5 distinct transactions; Bob
        // needs 1 check + 3 consent requests = 4.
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
        // Bob's list also holds his answers, so the attribute matters only where the message is a
        // request.
        EXPECT_FALSE(isRequest(message) && test::parseStun(message).has(kUseCandidate));
    }
    alice.management.consentSender()->stop();
    bob.management.consentSender()->stop();
}

TEST_F(IceOverUdp, SilentPeerFailsAfterTheRetransmissionSchedule) {
    const netio::TimeScale scale(std::chrono::microseconds(10));
    netio::AsioLinkOwner owner(io, scale);
    UdpIceEnd alice(io, owner);
    // Bound but never read: Alice's datagrams have a real destination and nothing ever replies.
    udp::socket silent(io, udp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    alice.udp.peer = silent.local_endpoint();

    const auto begin = std::chrono::steady_clock::now();
    alice.management.startChecks(aliceCredentials(), true, kUdpRelayParams,
                                 [&alice](bool succeeded) { alice.results.push_back(succeeded); });
    ASSERT_TRUE(test::runUntil(io, [&] { return !alice.results.empty(); }));
    // Only a lower bound is tested, since a busy machine may run timers late but must not run them
    // early. The bound uses the same scale as the owner.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, scale(7500));
    EXPECT_EQ(alice.results, std::vector<bool>{false});
    EXPECT_EQ(alice.sent.size(), 5u);
    EXPECT_EQ(alice.requestTransactions().size(), 1u) << "retransmissions repeat the same request";
    // Failure is reported through the callback alone; the state does not change with it.
    EXPECT_EQ(alice.management.state(), IceLinkState::Checking);
}

// Alice's management with its datagrams captured and its consent timer fired by hand, and
// Bob's responder answering by hand.
class IceLinkManagementTest : public ::testing::Test {
protected:
    boost::asio::io_context io;
    test::ManualLinkOwner owner{io};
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
        // Filled during the call, because the responder answers synchronously; it stays empty if
        // Bob sends nothing. Asking twice with one request imitates the answers to a request and
        // its retransmission.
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
    void poll() {
        // Clears the stopped flag left by an earlier poll that ran out of work; otherwise poll()
        // would return at once.
        io.restart();
        io.poll();
    }
    // Checked, nominated and handed over to consent freshness, whose first request is out.
    void startConsent() {
        start();
        // Delivering an answer sends nothing by itself, so sent.back() is the check here and the
        // nominating request two lines down. After the final poll() the last entry is the first
        // consent request.
        deliver(bobAnswers(sent.back()));
        alice.nominate();
        deliver(bobAnswers(sent.back()));
        alice.startConsentFreshness();
        poll();
    }
};

TEST_F(IceLinkManagementTest, PacketsBeforeStartAreIgnored) {
    netio::IceConnectivityChecker bobChecker(bobCredentials(), false);
    Bytes request;
    bobChecker.createCheck(request);
    // Without startChecks Alice has no credentials to verify or sign with, so even a well-formed
    // request gets no answer and leaves the state at Idle.
    deliver(request);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(alice.state(), IceLinkState::Idle);
}

TEST_F(IceLinkManagementTest, DuplicateAnswerInCheckSucceededChangesNothing) {
    start();
    ASSERT_EQ(sent.size(), 1u);
    const Bytes answer = bobAnswers(sent[0]);
    deliver(answer);
    // The second copy must not run the result callback again, since a caller that nominates from
    // it would do so twice.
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
    // The late answer carries valid integrity but the transaction id of the first check. Accepting
    // it would mark the pair as nominated before Bob had confirmed USE-CANDIDATE.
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
    // Bob's checker accepts the reply, which shows that Alice signed it correctly and kept his
    // transaction id.
    EXPECT_TRUE(bobChecker.handleStunPacket(sent[1].data(), sent[1].size()));
    // Answering the other side says nothing about our own check, so Alice goes on checking.
    EXPECT_EQ(alice.state(), IceLinkState::Checking);
}

// The checker logs every packet it rejects: its silence about a request the responder
// rejected shows that the request's integrity was checked once, by the responder alone.
TEST_F(IceLinkManagementTest, RequestsAreValidatedByTheResponderAlone) {
    start();
    IceCredentials forger = bobCredentials();
    // Requests are signed with the receiver's password, so only the integrity is wrong here; the
    // user names still fit.
    forger.remotePassword = "notAlicesPasswordAtAll";
    netio::IceConnectivityChecker forgerChecker(forger, false);
    Bytes request;
    forgerChecker.createCheck(request);

    test::LogCapture log;
    deliver(request);
    // The first entry is Alice's own check and the second is the error answer.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(test::parseStun(sent[1]).errorCode(), 401);
    EXPECT_EQ(log.text(), "");
}

// A closed link's management sends nothing more: no check, no answer, no consent request.
TEST_F(IceLinkManagementTest, ClosedManagementStaysSilent) {
    start();
    alice.close();
    io.restart();
    io.run();  // returns at once unless the check's schedule still runs
    // Closing cancels the schedule without reporting a failure, so the callback is never run.
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(alice.state(), IceLinkState::Idle);

    netio::IceConnectivityChecker bobChecker(bobCredentials(), false);
    Bytes request;
    bobChecker.createCheck(request);
    // The request is valid and would be answered on an open link, so the silence comes from
    // close(). The nominate and consent calls after it must have no effect either, which leaves
    // the initial check as the only datagram.
    deliver(request);
    alice.nominate();
    alice.startConsentFreshness();
    poll();
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(IceLinkManagementTest, ClosingStopsConsentFreshness) {
    startConsent();
    // Closing destroys the timer with the consent sender: watch its arming, not the timer.
    const auto consentTimer = owner.lastTimer->arming;
    ASSERT_TRUE(consentTimer->armed);
    const std::size_t sentBefore = sent.size();
    alice.close();
    // Runs whatever close() may have left queued, so a request escaping that way would show up in
    // the count.
    poll();
    EXPECT_FALSE(consentTimer->armed);
    EXPECT_EQ(alice.consentSender(), nullptr);
    EXPECT_EQ(sent.size(), sentBefore);
}

// A lossy call: the consent requests go unanswered while media keeps restarting the cycles.
// Every cycle still sends a fresh request, and the first answer that gets through counts.
TEST_F(IceLinkManagementTest, ConsentOutlastsHundredsOfCyclesRestartedByMedia) {
    startConsent();
    ASSERT_EQ(alice.state(), IceLinkState::ConsentRunning);
    test::ManualDeadlineTimer& consentTimer = *owner.lastTimer;
    std::set<Bytes> transactions;
    for (int cycle = 0; cycle < 250; ++cycle) {
        SCOPED_TRACE(cycle);
        // Copied rather than referenced, because the sends below grow the vector and may move its
        // elements.
        const Bytes request = sent.back();
        ASSERT_TRUE(isRequest(request));
        ASSERT_TRUE(transactions.insert(test::parseStun(request).transactionId).second) << "a new request each cycle";
        // Resends the same bytes, so the transaction id must not change within a cycle.
        consentTimer.fire();  // an unanswered resend
        ASSERT_EQ(sent.back(), request);
        // Restarts the cycle without going through the checker, so the request's own transaction
        // remains unanswered. After 250 rounds that many transactions have been abandoned, and
        // none of them may hinder later ones.
        alice.consentSender()->onResponse();  // a media packet passed authentication
        poll();
        consentTimer.fire();  // the next cycle
    }

    test::LogCapture log;
    // The latest request is still waiting for an answer, so the timer is armed for a resend. Once
    // the answer is matched the delay changes to the cycle interval, which an unmatched one would
    // not cause.
    ASSERT_EQ(consentTimer.delays.back(), netio::ConsentFreshnessSender::kResendIntervalMs);
    deliver(bobAnswers(sent.back()));
    poll();
    EXPECT_EQ(consentTimer.delays.back(), netio::ConsentFreshnessSender::kCycleIntervalMs) << "the answer was matched";
    // A mismatch would have left the "Unmatched STUN response" warning here.
    EXPECT_EQ(log.text(), "");
}

}  // namespace
}  // namespace tlv::comm
