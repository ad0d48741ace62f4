#include "tests/tlv_sdk/links/ScriptedTurnLink.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tlv::comm::TurnLinkElement;
using tlv::test::ScriptedTurnServer;
using Bytes = ScriptedTurnServer::Bytes;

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
        link.answer(link.server.challenge(link.requests.back()));
        ASSERT_EQ(link.turn.state(), TurnLinkElement::AuthenticatedAllocateSent);

        link.answer(link.server.allocated(link.requests.back(), signing.key));
        EXPECT_EQ(link.turn.state() == TurnLinkElement::ChannelBindSent, signing.accepted);
        EXPECT_EQ(log.contains(tlv::logging::ERROR, "STUN validation error"), !signing.accepted);
    }
}

}  // namespace
