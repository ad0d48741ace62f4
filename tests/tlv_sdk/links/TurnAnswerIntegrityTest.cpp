/*
 * Drives a TURN link with scripted answers to check which ones it believes. Success answers are
 * varied by signing key, and error answers by the realm and nonce they carry. Each case gets a
 * fresh link and plays the exchange in order: connect, challenge, Allocate, ChannelBind, refresh,
 * as far as the test needs. An answer must be made from the latest request, because it has to
 * carry that request's transaction.
 */
#include "tests/tlv_sdk/links/ScriptedTurnLink.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tlv::comm::TurnLinkElement;
using tlv::test::ScriptedTurnServer;
using Bytes = ScriptedTurnServer::Bytes;

// One way of signing the Allocate answer, and whether the link should go on to the ChannelBind. An
// empty key stands for an unsigned answer.
struct SigningCase {
    const char* name;
    Bytes key;
    bool accepted;
};

// An Allocate answer counts only when its MESSAGE-INTEGRITY holds with the allocation's key.
TEST(TurnAnswerIntegrityTest, AllocateSuccessNeedsTheLongTermKey) {
    const SigningCase cases[] = {
        {"long-term key", ScriptedTurnServer::longTermKey(ScriptedTurnServer::kPassword), true},
        {"key of another password", ScriptedTurnServer::longTermKey("guessed"), false},
        {"unsigned", {}, false},
    };
    for (const auto& signing : cases) {
        SCOPED_TRACE(signing.name);
        tlv::test::LogCapture log;
        tlv::test::ScriptedTurnLink link;

        link.turn.onSocketConnected();
        ASSERT_EQ(link.requests.size(), 1u);
        // The challenge supplies the realm and nonce for the second, authenticated Allocate, which
        // is the request whose answer is under test.
        link.answer(link.server.challenge(link.requests.back()));
        ASSERT_EQ(link.turn.state(), TurnLinkElement::AuthenticatedAllocateSent);

        link.answer(link.server.allocated(link.requests.back(), signing.key));
        // Comparing the condition with the flag covers both outcomes: an accepted answer must move
        // the link on, a refused one must not.
        EXPECT_EQ(link.turn.state() == TurnLinkElement::ChannelBindSent, signing.accepted);
        EXPECT_EQ(log.contains(tlv::logging::ERROR, "STUN validation error"), !signing.accepted);
    }
}

// One realm and nonce pair and whether the link should use it. The strings are std::string so that
// a value can contain a NUL; such a value needs an explicit length, as a plain literal would end
// at the NUL.
struct ChallengeCase {
    const char* name;
    std::string realm;
    std::string nonce;
    bool accepted;
};

// Error answers carry no integrity: a REALM or NONCE that is empty, only quotes and NULs or
// overlong fails the link instead of being hashed. Quotes around a real value are fine.
const ChallengeCase kChallenges[] = {
    {"usual", ScriptedTurnServer::kRealm, ScriptedTurnServer::kNonce, true},
    {"quoted realm", "\"forged.test\"", ScriptedTurnServer::kNonce, true},
    {"empty realm", "", ScriptedTurnServer::kNonce, false},
    {"quotes-only realm", "\"\"", ScriptedTurnServer::kNonce, false},
    {"NUL and quote realm", std::string("\0\"", 2), ScriptedTurnServer::kNonce, false},
    {"overlong realm", std::string(764, 'r'), ScriptedTurnServer::kNonce, false},
    {"empty nonce", ScriptedTurnServer::kRealm, "", false},
    {"quotes-only nonce", ScriptedTurnServer::kRealm, "\"", false},
    {"overlong nonce", ScriptedTurnServer::kRealm, std::string(764, 'n'), false},
};

TEST(TurnAnswerIntegrityTest, AllocateChallengeNeedsAUsableRealmAndNonce) {
    for (const auto& challenge : kChallenges) {
        SCOPED_TRACE(challenge.name);
        tlv::test::ScriptedTurnLink link;
        link.turn.onSocketConnected();
        link.answer(link.server.challenge(link.requests.back(), challenge.realm, challenge.nonce));
        // Two requests are the bare Allocate and the authenticated one, so an accepted challenge
        // is answered exactly once.
        EXPECT_EQ(link.turn.state() == TurnLinkElement::AuthenticatedAllocateSent && link.requests.size() == 2,
                  challenge.accepted);
        EXPECT_EQ(link.errors.empty(), challenge.accepted);
    }
}

// A stale-nonce answer to a refresh is checked the same way; a refused one fails the link.
TEST(TurnAnswerIntegrityTest, StaleNonceAnswerNeedsAUsableRealmAndNonce) {
    const Bytes key = ScriptedTurnServer::longTermKey(ScriptedTurnServer::kPassword);
    for (const auto& challenge : kChallenges) {
        SCOPED_TRACE(challenge.name);
        tlv::test::ScriptedTurnLink link;
        link.turn.onSocketConnected();
        // The link is brought up with a usable challenge, so that only the later stale-nonce
        // answer differs between cases.
        link.answer(link.server.challenge(link.requests.back()));
        link.answer(link.server.allocated(link.requests.back(), key));
        link.answer(link.server.bound(link.requests.back(), key));
        ASSERT_EQ(link.turn.state(), TurnLinkElement::ChannelBound);
        // The allocation and the channel each have a refresh timer by now. Either will do, since
        // both send a request that a stale nonce can refuse.
        tlv::test::ManualDeadlineTimer* refresh = link.armedTimerOtherThan(nullptr);
        ASSERT_NE(refresh, nullptr);
        refresh->fire();
        // Counted after the refresh went out. With two Allocates, a ChannelBind and the refresh
        // this is 4, and an accepted challenge makes it 5 by repeating the refresh with the new
        // nonce.
        const std::size_t sent = link.requests.size();

        link.answer(link.server.challenge(link.requests.back(), challenge.realm, challenge.nonce, STUN_ERROR_STALE_NONCE));
        EXPECT_EQ(link.requests.size() == sent + 1, challenge.accepted);
        EXPECT_EQ(link.errors.empty(), challenge.accepted);
    }
}

}  // namespace
