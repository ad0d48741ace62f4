// Encodings of the messages the engine sends, against fixtures that protoc produced
// from the *.txtpb files beside them, and the records read back from the same bytes.
#include <functional>

#include <gtest/gtest.h>
#include <boost/asio/ip/address.hpp>

#include "tests/tlv_sdk/comm/SampleRecords.h"
#include "tests/tlv_sdk/comm/WireBytes.h"
#include "tlv_sdk/src/client/core/comm/ManagementFrames.h"
#include "tlv_sdk/src/client/core/comm/MediaEventConversion.h"
#include "tlv_sdk/src/client/core/comm/OutgoingMessages.h"
#include "tlv_sdk/src/client/core/comm/ReceivedUserEvents.h"
#include "tlv_sdk/src/common/StratelException.h"

namespace tlv::comm::test {
namespace {

// A fixture name without its extension and the call that builds the same message. Keeping a
// function delays the building until the test runs, inside the trace that names the fixture.
struct OutgoingCase {
    const char* fixture;
    std::function<ClientMessage()> build;
};

// To cover another outgoing message, add a row here and a fixture of the same name. The two text
// rows differ only in the recipient: std::nullopt for the whole scope, and 0 for the user whose id
// is 0.
const OutgoingCase kOutgoing[] = {
    {"auth_request", [] { return buildAuthRequestMessage(sampleAuthRequest()); }},
    {"media_state",
     [] {
         return mediaStateMessage(42, {1001, 1002, 1003, 1004}, "room-1", true, false, true);
     }},
    {"text_to_scope", [] { return textMessage("room-1", "hi", std::nullopt); }},
    {"text_to_user_0", [] { return textMessage("room-1", "hi", 0); }},
    {"p2p_candidate_second_link",
     [] { return p2pCandidateMessage(1, boost::asio::ip::make_address("203.0.113.5"), 50000); }},
    {"keep_alive", [] { return keepAliveMessage(); }},
    {"media_via_p2p", [] { return mediaEventMessage(sampleMediaViaP2p()); }},
    {"allowed_users", [] { return mediaEventMessage(sampleAllowedUsers()); }},
    {"video_stats", [] { return mediaEventMessage(sampleVideoStats()); }},
    {"audio_stats", [] { return mediaEventMessage(sampleAudioStats()); }},
};

TEST(WireFixtures, OutgoingMessagesEncodeAsTheFixtures) {
    for (const OutgoingCase& c : kOutgoing) {
        SCOPED_TRACE(c.fixture);
        // Both sides go through bytesToHex(), so a mismatch prints readable digits, and the
        // spacing and letter case of the fixture file play no part.
        EXPECT_EQ(bytesToHex(encodeClientMessage(c.build())), bytesToHex(fixtureBytes(c.fixture)));
    }
}

// Fixtures hold client messages, so they are parsed directly and not by parseServerMessage().
// ASSERT macros cannot be used in a function that returns a value; a failed parse is recorded and
// the caller goes on with whatever was read.
ClientMessage parseFixture(const std::string& name) {
    ClientMessage message;
    EXPECT_TRUE(message.ParseFromString(fixtureBytes(name))) << name;
    return message;
}

// The reverse of the encoding test above for the same four records: a field that fromProto()
// dropped would pass there and fail here.
TEST(WireFixtures, MediaEventFixturesReadBackAsTheirRecords) {
    const std::pair<const char*, MediaEventInfo> cases[] = {
        {"media_via_p2p", sampleMediaViaP2p()},
        {"allowed_users", sampleAllowedUsers()},
        {"video_stats", sampleVideoStats()},
        {"audio_stats", sampleAudioStats()},
    };
    for (const auto& [fixture, record] : cases) {
        SCOPED_TRACE(fixture);
        const ClientMessage message = parseFixture(fixture);
        // Ends the whole test, not just this round, because a message of another type has no media
        // event to compare.
        ASSERT_EQ(message.type(), ClientMessage::MEDIA_EVENT);
        EXPECT_TRUE(fromProto(message.mediaevent()) == record);
    }
}

TEST(WireFixtures, MediaStateFixtureReadsBackAsAConnectedUser) {
    // The expected values are the arguments of the media_state row in the table above. Only the
    // connected flag has no argument there and must come from the message itself.
    const logic::UserEvent user = userRecordFromProto(parseFixture("media_state").userevent());
    EXPECT_EQ(user.userId, 42);
    EXPECT_EQ(user.ssrcs, (std::array<std::uint32_t, 4>{1001, 1002, 1003, 1004}));
    EXPECT_TRUE(user.isConnected);
    EXPECT_TRUE(user.audioPublished);
    EXPECT_FALSE(user.videoPublished);
    EXPECT_TRUE(user.screenPublished);
}

TEST(WireFixtures, TextRecipientIsOnTheWireOnlyWhenGiven) {
    EXPECT_FALSE(parseFixture("text_to_scope").userevent().has_userid());
    const UserEvent toUser = parseFixture("text_to_user_0").userevent();
    // Zero is a valid user id and also what an unset field reads as, so the presence check has to
    // come before the value.
    ASSERT_TRUE(toUser.has_userid());
    EXPECT_EQ(toUser.userid(), 0);
}

TEST(WireFixtures, AuthRequestCarriesOnlyTheLocalIceHalves) {
    AuthRequestContents contents = sampleAuthRequest();
    // Marker text in the remote halves: if either reached the message, the bytes would no longer
    // equal the fixture.
    contents.firstLinkIce.remoteUserFragment = "not-sent";
    contents.firstLinkIce.remotePassword = "not-sent";
    EXPECT_EQ(encodeClientMessage(buildAuthRequestMessage(contents)), fixtureBytes("auth_request"));
}

TEST(OutgoingMessages, P2pCandidateGoesIntoTheFieldOfItsLink) {
    const auto address = boost::asio::ip::make_address("2001:db8::5");
    const UserEvent first = p2pCandidateMessage(0, address, 4000).userevent();
    EXPECT_TRUE(first.has_firstlinkcandidate());
    EXPECT_FALSE(first.has_secondlinkcandidate());
    EXPECT_EQ(first.firstlinkcandidate().address(), "2001:db8::5");
    // A candidate message names neither user nor scope; the builder must leave both fields unset,
    // not set to zero or empty.
    EXPECT_FALSE(first.has_userid());
    EXPECT_FALSE(first.has_scopeid());
    // Links count from 0, and the message has fields for two of them, so 2 is the first index
    // without a field and must throw.
    EXPECT_THROW(p2pCandidateMessage(2, address, 4000), logic::LogicException);
}

}  // namespace
}  // namespace tlv::comm::test
