// What a received frame must satisfy to be accepted (frames checked with protoc --decode).
#include <functional>

#include <gtest/gtest.h>

#include "tests/tlv_sdk/comm/SampleRecords.h"
#include "tests/tlv_sdk/comm/WireBytes.h"
#include "tlv_sdk/src/client/core/comm/ManagementFrames.h"
#include "tlv_sdk/src/client/core/comm/MediaEventConversion.h"
#include "tlv_sdk/src/common/StratelException.h"

namespace tlv::comm::test {
namespace {

// One frame as hex text, and whether parseServerHex() must return true for it; the description is
// printed when the two disagree.
struct FrameCase {
    const char* what;
    const char* hex;
    bool accepted;
};

// Accepted rows include some that look odd: a missing payload, unlisted fields and an optional
// enum value out of range. The tests below check what such frames read as. A required field that
// is missing or outside its enum makes the frame fail, as do bytes that do not form whole fields.
const FrameCase kFrames[] = {
    {"user event envelope without its payload", "08 03", true},
    {"envelope type 2 does not exist", "08 02", false},
    {"envelope without type", "", false},
    {"accepted auth response", "08 01 1a 02 08 00", true},
    {"auth response without result", "08 01 1a 00", false},
    {"auth result outside its enum", "08 01 1a 02 08 03", false},
    {"auth response with unlisted fields 9, 10, 21", "08 01 1a 0a 08 00 48 05 52 01 78 a8 01 01",
     true},
    {"complete candidate", "08 01 1a 0e 08 00 1a 0a 0a 03 31 2e 32 10 d2 09 18 01", true},
    {"candidate without port", "08 01 1a 07 08 00 1a 03 0a 01 31", false},
    {"ice credentials without pwd", "08 01 1a 07 08 00 32 03 0a 01 75", false},
    {"user event type 4 does not exist", "08 03 22 02 08 04", false},
    {"user event type 0 does not exist", "08 03 22 02 08 00", false},
    {"user event type 12 does not exist", "08 03 22 02 08 0c", false},
    {"optional media type outside its enum", "08 03 22 05 08 0b 88 02 05", true},
    {"media event type 9 does not exist", "08 04 2a 04 08 00 10 09", false},
    {"media event without media type", "08 04 2a 02 10 06", false},
    {"bitrate payload without bitrate", "08 04 2a 06 08 01 10 00 1a 00", false},
    {"packed allowed users", "08 04 2a 0b 08 00 10 05 3a 05 0a 03 05 05 02", true},
    {"trailing byte left over", "08 03 ff", false},
    {"frame cut inside a payload", "08 01 1a 05 08 00", false},
};

TEST(FrameValidation, AcceptsOnlyCompleteFrames) {
    for (const FrameCase& c : kFrames) {
        // A new message for each row, so that no field from an earlier frame can complete a later
        // one.
        ServerMessage message;
        EXPECT_EQ(parseServerHex(c.hex, message), c.accepted) << c.what;
    }
}

TEST(FrameValidation, MissingPayloadReadsAsDefaults) {
    ServerMessage message;
    ASSERT_TRUE(parseServerHex("08 03", message));
    EXPECT_EQ(message.type(), ServerMessage::USER_EVENT);
    // Reading an absent payload yields its default instance, so the type below looks like a real
    // USER_CONNECTION for user 0. Only has_userevent() tells the two apart.
    EXPECT_FALSE(message.has_userevent());
    EXPECT_EQ(message.userevent().type(), UserEvent::USER_CONNECTION);
    EXPECT_EQ(message.userevent().userid(), 0);
}

TEST(FrameValidation, UnlistedFieldsDoNotDisturbListedOnes) {
    ServerMessage message;
    ASSERT_TRUE(parseServerHex("08 01 1a 0a 08 00 48 05 52 01 78 a8 01 01", message));
    EXPECT_EQ(message.authresponse().result(), AuthResponse::AUTH_OK);
    // The unlisted fields must not show up as an optional field that the frame never carried.
    EXPECT_FALSE(message.authresponse().has_errorcode());
}

TEST(FrameValidation, OptionalEnumOutsideItsValuesReadsAsAbsent) {
    ServerMessage message;
    ASSERT_TRUE(parseServerHex("08 03 22 05 08 0b 88 02 05", message));
    // The protobuf parser sets an unknown enum value aside as an unknown field and leaves the
    // listed field unset, so the getter returns the default, AUDIO. In a required field the same
    // treatment leaves the message incomplete, which is why such frames are refused in the table
    // above.
    EXPECT_FALSE(message.userevent().has_mediatype());
    EXPECT_EQ(message.userevent().mediatype(), AUDIO);
}

TEST(FrameValidation, PackedAndUnpackedRepeatedFieldsReadAlike) {
    ServerMessage packed;
    ServerMessage unpacked;
    ASSERT_TRUE(parseServerHex("08 04 2a 0b 08 00 10 05 3a 05 0a 03 05 05 02", packed));
    ASSERT_TRUE(parseServerHex("08 04 2a 0c 08 00 10 05 3a 06 08 05 08 05 08 02", unpacked));
    // Serializing both messages again brings them to one form, so equal strings mean equal
    // contents however the list was sent. The record holds the users in a set, where order and
    // repeats do not survive.
    EXPECT_EQ(packed.SerializeAsString(), unpacked.SerializeAsString());
    EXPECT_EQ(fromProto(packed.mediaevent()).allowedUsers, (std::set<std::int64_t>{2, 5}));
}

// Statistics records: the first fields are required, the later ones optional.
TEST(FrameValidation, StatisticsRecordsNeedTheirRequiredFields) {
    // Builds a complete video statistics event, lets the caller alter its first uplink record, and
    // returns whether the encoded result parses.
    const auto accepts = [](const std::function<void(VideoUplinkStats&)>& change) {
        ServerMessage message;
        message.set_type(ServerMessage::MEDIA_EVENT);
        toProto(sampleVideoStats(), *message.mutable_mediaevent());
        change(*message.mutable_mediaevent()->mutable_pushvideostats()->mutable_uplink(0));
        // The plain serializing calls demand that required fields are set. The partial one lets an
        // incomplete record through, so that the parser is what refuses it.
        const std::string bytes = message.SerializePartialAsString();
        ServerMessage parsed;
        return parseServerMessage(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                  parsed);
    };
    // The unchanged record must pass first; otherwise the refusal without height below would prove
    // nothing.
    EXPECT_TRUE(accepts([](VideoUplinkStats&) {}));
    EXPECT_TRUE(accepts([](VideoUplinkStats& stats) { stats.clear_processortime(); }));
    EXPECT_FALSE(accepts([](VideoUplinkStats& stats) { stats.clear_height(); }));
}

// A message must fit one buffer of the link's packet pool behind the buffer's headroom.
TEST(MessageSizes, EncodedMessagesStopAt4046Bytes) {
    // The 11 bytes around the text hold only while both lengths need two bytes, that is from 128
    // to 16383. For 4046 the text has 4035 bytes and the event 2 + 2 + 2 + 4035 = 4041, and 2 + 3
    // + 4041 gives 4046 again. A size below 11 would wrap around.
    const auto messageOfSize = [](std::size_t size) {
        ClientMessage message;
        message.set_type(ClientMessage::USER_EVENT);
        UserEvent& event = *message.mutable_userevent();
        event.set_type(UserEvent::USER_MESSAGE);
        // type (2) + event tag and 2-byte length (3) + event type (2) + data tag (2) + length (2)
        event.set_data(std::string(size - 11, 'x'));
        return message;
    };
    const std::string largest = encodeClientMessage(messageOfSize(4046));
    EXPECT_EQ(largest.size(), 4046u);
    netio::PacketPool pool(kManagementPacketSize);
    netio::NetworkPacket packet;
    // Ties the encoder's limit to the pool: a buffer of kManagementPacketSize must really take the
    // largest message. If either of the two changes alone, this fails.
    ASSERT_TRUE(pool.allocate(static_cast<std::uint16_t>(largest.size()), packet));
    pool.release(packet);
    // Caught by hand because the code and the text are checked as well as the type. FAIL() returns
    // from the test, so it does not reach the handler.
    try {
        encodeClientMessage(messageOfSize(4047));
        FAIL() << "a 4047-byte message was encoded";
    } catch (const CommunicationException& error) {
        EXPECT_EQ(error.code(), 2007);
        EXPECT_STREQ(error.what(), "Too large management packet");
    }
}

// This limit counts the application's text alone, while the test above counts the whole encoded
// message. The two also differ in exception type and code: PluginException with 1002 here,
// CommunicationException with 2007 there.
TEST(MessageSizes, ApplicationTextStopsAt4046Bytes) {
    EXPECT_NO_THROW(checkMessageDataSize(std::string(4046, 'x')));
    try {
        checkMessageDataSize(std::string(4047, 'x'));
        FAIL() << "a 4047-byte text was accepted";
    } catch (const PluginException& error) {
        EXPECT_EQ(error.code(), 1002);
        EXPECT_STREQ(
            error.what(),
            "Cannot broadcast a message as it is larger then the limit (4046 8-bit characters)");
    }
}

}  // namespace
}  // namespace tlv::comm::test
