/*
 * Tests how connectivity checks are built and how their answers are recognised. Alice's checker
 * creates STUN requests, and a responder holding Bob's mirrored credentials answers them within
 * the same call, so no sockets or timers are involved. The answers, and altered or unrelated
 * packets, are then fed back to the checker. Besides the returned match flag, the tests examine
 * the log, since which packets are rejected silently and which with a message is part of the
 * behaviour.
 */
#include "tlv_sdk/src/common/mediapath/ice/IceConnectivityChecker.h"
#include "tlv_sdk/src/common/mediapath/ice/IceResponder.h"

#include "tests/tlv_sdk/mediapath/ice/StunTestMessages.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

namespace tlv::netio {
namespace {

using test::Bytes;
using test::parseStun;

constexpr std::uint16_t kUsername = 0x0006;
constexpr std::uint16_t kIntegrity = 0x0008;
constexpr std::uint16_t kPriority = 0x0024;
constexpr std::uint16_t kUseCandidate = 0x0025;
constexpr std::uint16_t kFingerprint = 0x8028;
constexpr std::uint16_t kIceControlled = 0x8029;
constexpr std::uint16_t kIceControlling = 0x802A;

// The two sets mirror each other: the local name and password of one are the remote ones of the
// other. If they drift apart, integrity checks between the ends fail.
IceCredentials aliceCredentials() { return {"alic", "alicePasswordLong22ch", "bobf", "bobPasswordIsLong22chr", "alic:bobf"}; }
IceCredentials bobCredentials() { return {"bobf", "bobPasswordIsLong22chr", "alic", "alicePasswordLong22ch", "bobf:alic"}; }

TEST(IceConnectivityChecker, RequestsCarryCredentialsPriorityAndRole) {
    IceConnectivityChecker controlling(aliceCredentials(), true);
    Bytes request;
    controlling.createCheck(request);
    const test::StunView view = parseStun(request);
    EXPECT_EQ(view.type, 0x0001);
    // A request names the receiver first, so Alice sends "bobf:alic", the reverse of the last
    // field in her own credentials, and signs with Bob's password.
    EXPECT_EQ(view.attributes.at(kUsername), Bytes({'b', 'o', 'b', 'f', ':', 'a', 'l', 'i', 'c'}));
    EXPECT_EQ(view.attributes.at(kPriority), (Bytes{0x7E, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(view.attributes.at(kIceControlling), Bytes(8, 0)) << "tie-breaker 0";
    EXPECT_FALSE(view.has(kIceControlled));
    EXPECT_FALSE(view.has(kUseCandidate));
    EXPECT_TRUE(test::integrityMatches(request, view, "bobPasswordIsLong22chr"));
    // FINGERPRINT is a checksum over everything before it, so it has to come last.
    EXPECT_EQ(view.attributeOrder.back(), kFingerprint);
    EXPECT_TRUE(test::fingerprintMatches(request));

    controlling.setUseCandidate(true);
    Bytes nominating;
    controlling.createCheck(nominating);
    EXPECT_TRUE(parseStun(nominating).has(kUseCandidate));
    // The nominating request needs its own transaction id, otherwise an answer to the plain check
    // could be taken for an answer to the nomination.
    EXPECT_NE(parseStun(nominating).transactionId, view.transactionId);

    IceConnectivityChecker controlled(aliceCredentials(), false);
    // The buffer still holds the earlier request; the role assertions below rely on createCheck
    // replacing its contents.
    controlled.createCheck(request);
    EXPECT_TRUE(parseStun(request).has(kIceControlled));
    EXPECT_FALSE(parseStun(request).has(kIceControlling));
}

class CheckerWithPeer : public ::testing::Test {
protected:
    IceConnectivityChecker checker{aliceCredentials(), true};
    IceResponder peer{false};
    std::vector<Bytes> answers;

    void SetUp() override { peer.setCredentials(bobCredentials()); }

    // The responder calls back before handlePacket returns, so the answer can be read straight
    // away. An empty result means that it sent nothing.
    Bytes answer(const Bytes& request) {
        answers.clear();
        peer.handlePacket(request.data(), request.size(),
                          [this](const std::uint8_t* bytes, std::size_t length) { answers.emplace_back(bytes, bytes + length); },
                          {boost::asio::ip::make_address_v4("127.0.0.1"), 5000});
        return answers.empty() ? Bytes{} : answers[0];
    }
    bool matches(const Bytes& packet) { return checker.handleStunPacket(packet.data(), packet.size()); }
};

TEST_F(CheckerWithPeer, MatchesAnswersAndRepeatsOfThem) {
    Bytes request;
    checker.createCheck(request);
    const Bytes first = answer(request);
    const Bytes repeated = answer(request);  // the request went out twice
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(matches(first));
    // A matched transaction stays known, so the answer to a retransmission still counts. Only
    // forgetMatchedTransaction ends that, after which the same bytes are unmatched and logged.
    EXPECT_TRUE(matches(repeated));

    test::LogCapture log;
    checker.forgetMatchedTransaction();
    EXPECT_FALSE(matches(repeated));
    EXPECT_TRUE(log.contains(logging::WARN, "Unmatched STUN response; local conn check uname: bobf:alic"));
}

TEST_F(CheckerWithPeer, RequestsOfTheOtherSideAreNoMatchAndNotLogged) {
    IceConnectivityChecker other(bobCredentials(), false);
    Bytes request;
    other.createCheck(request);
    test::LogCapture log;
    // Both sides send checks over one link, so a request arriving at the checker is normal traffic
    // and must not fill the log.
    EXPECT_FALSE(matches(request));
    EXPECT_EQ(log.text(), "");
}

TEST_F(CheckerWithPeer, ForgedAndForeignPacketsAreRejected) {
    Bytes request;
    checker.createCheck(request);
    Bytes forged = answer(request);
    // The FINGERPRINT attribute occupies the last 8 bytes, so this offset falls just before it,
    // within the integrity value. Recomputing the fingerprint afterwards makes integrity the only
    // thing wrong with the packet.
    forged[forged.size() - 12] ^= 1;  // last byte of MESSAGE-INTEGRITY
    test::refreshFingerprint(forged);
    test::LogCapture log;
    EXPECT_FALSE(matches(forged));
    EXPECT_FALSE(matches(Bytes(40, 0x55)));
    EXPECT_TRUE(log.contains(logging::ERROR, "STUN packet not relevant or invalid: 5"));  // unauthorised
    EXPECT_TRUE(log.contains(logging::ERROR, "STUN packet not relevant or invalid: 1"));  // not STUN
    // The real answer still matches afterwards.
    EXPECT_TRUE(matches(answer(request)));
}

}  // namespace
}  // namespace tlv::netio
