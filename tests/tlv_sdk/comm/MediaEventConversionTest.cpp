/*
 * Checks the conversion between media event records and their protobuf messages in both
 * directions. Most tests build a record, convert it with sent() and inspect the message or read it
 * back with fromProto; the low-video test builds its messages directly, to reach payload values
 * that a boolean record field cannot express. Besides the round trip, they pin down what the wire
 * form changes or leaves out, so a failure here can mean that peers would read an event
 * differently.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/tlv_sdk/comm/SampleRecords.h"
#include "tests/tlv_sdk/comm/WireBytes.h"
#include "tlv_sdk/src/client/core/comm/MediaEventConversion.h"

namespace tlv::comm::test {
namespace {

// Fields other than the media type and the event type keep their defaults; the tests set the ones
// their event needs.
MediaEventInfo event(tlv::MediaType mediaType, int type) {
    MediaEventInfo info;
    info.mediaType = mediaType;
    info.type = type;
    return info;
}

// Conversion errors are not returned: a record that cannot be expressed yields a message that is
// not initialized.
MediaEvent sent(const MediaEventInfo& info) {
    MediaEvent message;
    toProto(info, message);
    return message;
}

// Every kind of record the senders produce survives the trip over the wire.
TEST(MediaEventConversion, RecordsSurviveTheWire) {
    MediaEventInfo bitrate = event(MEDIA_TYPE_VIDEO, MEDIA_EVENT_SET_VIDEO_BITRATE);
    bitrate.bitrate = 800;
    MediaEventInfo startLayer = event(MEDIA_TYPE_VIDEO, MEDIA_EVENT_START_VIDEO_LAYER);
    startLayer.layer = 2;
    MediaEventInfo stopLayer = event(MEDIA_TYPE_VIDEO, MEDIA_EVENT_STOP_VIDEO_LAYER);
    stopLayer.layer = 1;
    MediaEventInfo lowVideo = event(MEDIA_TYPE_VIDEO, MEDIA_EVENT_REQUEST_LOW_VIDEO);
    lowVideo.lowVideo = true;
    MediaEventInfo layers = event(MEDIA_TYPE_VIDEO, MEDIA_EVENT_AVAILABLE_LAYERS);
    layers.availableLayers = {0, 1, 2};
    // A statistics event with empty lists, to show that eventValue travels without any statistics.
    MediaEventInfo emptyStats = event(MEDIA_TYPE_AUDIO, MEDIA_EVENT_PUSH_STATS);
    emptyStats.eventValue = 3;

    const MediaEventInfo records[] = {
        bitrate,
        startLayer,
        stopLayer,
        lowVideo,
        layers,
        emptyStats,
        event(MEDIA_TYPE_AUDIO, MEDIA_EVENT_MEDIA_VIA_RELAY),
        sampleMediaViaP2p(),
        sampleAllowedUsers(),
        sampleVideoStats(),
        sampleAudioStats(),
    };
    for (const MediaEventInfo& record : records) {
        // Names the event type in a failure, as all records share the same assertions.
        SCOPED_TRACE(record.type);
        const std::string bytes = sent(record).SerializeAsString();
        MediaEvent received;
        ASSERT_TRUE(received.ParseFromString(bytes));
        EXPECT_TRUE(fromProto(received) == record);
    }
}

// The conversion is one-way: VIDEO reads back as MEDIA_TYPE_VIDEO, so this field no longer tells a
// screen from a camera.
TEST(MediaEventConversion, ScreenTravelsAsVideo) {
    EXPECT_EQ(sent(event(MEDIA_TYPE_SCREEN, MEDIA_EVENT_MEDIA_VIA_RELAY)).mediatype(), VIDEO);
}

// The value 9 matches no event, so toProto leaves the required type unset. A caller notices this
// only through IsInitialized.
TEST(MediaEventConversion, TypeOutsideTheEventsLeavesTheMessageInvalid) {
    const MediaEvent message = sent(event(MEDIA_TYPE_VIDEO, 9));
    EXPECT_FALSE(message.has_type());
    EXPECT_FALSE(message.IsInitialized());
}

TEST(MediaEventConversion, AllowedUsersTravelAscending) {
    const MediaEvent message = sent(sampleAllowedUsers());
    // Asserted first because the indexed reads below need both entries to exist.
    ASSERT_EQ(message.allowedusers().userids_size(), 2);
    EXPECT_EQ(message.allowedusers().userids(0), 3);
    EXPECT_EQ(message.allowedusers().userids(1), 7);
}

// 256 is 0x100 with a low byte of 0 and reads as false, while 257 is 0x101 and reads as true; a
// plain test for non-zero would get 256 wrong. A message without the payload reads as false.
TEST(MediaEventConversion, LowVideoFlagIsTheLowByteOfTheValue) {
    const std::pair<std::optional<std::uint32_t>, bool> cases[] = {
        {std::nullopt, false}, {0, false}, {1, true}, {256, false}, {257, true}};
    for (const auto& [value, expected] : cases) {
        MediaEvent message;
        message.set_mediatype(VIDEO);
        message.set_type(MediaEvent::REQUEST_LOW_VIDEO);
        if (value) {
            message.mutable_requestlowvideo()->set_lowvideo(*value);
        }
        EXPECT_EQ(fromProto(message).lowVideo, expected)
            << (value ? std::to_string(*value) : "no payload");
    }
}

TEST(MediaEventConversion, StatisticsComeOnlyFromThePayloadOfTheirMediaType) {
    MediaEvent message = sent(sampleAudioStats());
    // The message now claims to be video but still carries the audio payload. Neither kind of
    // statistics may be read from it, while eventValue, which does not depend on the media type,
    // still comes through.
    message.set_mediatype(VIDEO);
    const MediaEventInfo info = fromProto(message);
    EXPECT_TRUE(info.videoUplinkStats.empty());
    EXPECT_TRUE(info.videoDownlinkStats.empty());
    EXPECT_TRUE(info.audioUplinkStats.empty());
    EXPECT_TRUE(info.audioDownlinkStats.empty());
    EXPECT_EQ(info.eventValue, 1);
}

TEST(MediaEventConversion, ConstantStatisticsValuesTravelAsZero) {
    MediaEventInfo audio = sampleAudioStats();
    const MediaEvent audioMessage = sent(audio);
    EXPECT_EQ(audioMessage.pushaudiostats().downlink(0).downlinkvalue5(), 0u);
    EXPECT_EQ(audioMessage.pushaudiostats().downlink(0).downlinkvalue10(), 0u);
    // An absent field would read as its default, so only the presence checks show that these were
    // really written.
    EXPECT_TRUE(audioMessage.pushaudiostats().downlink(0).has_lastreporttime());
    EXPECT_TRUE(audioMessage.pushaudiostats().uplink(0).has_uplinkvalue7());

    MediaEventInfo video = sampleVideoStats();
    // In video statistics this value is taken from the record, unlike its audio counterpart, which
    // is written as zero; the 9 must therefore arrive.
    video.videoDownlinkStats[0].downlinkValue10 = 9;
    const MediaEvent videoMessage = sent(video);
    EXPECT_EQ(videoMessage.pushvideostats().downlink(0).downlinkvalue7(), 0u);
    EXPECT_EQ(videoMessage.pushvideostats().downlink(0).downlinkvalue10(), 9u);
}

TEST(MediaEventConversion, NegativeAvOffsetTakesTenBytesAndReadsBack) {
    const MediaEvent message = sent(sampleVideoStats());
    const VideoDownlinkStats& downlink = message.pushvideostats().downlink(0);
    EXPECT_EQ(downlink.avoffset(), -40);
    VideoDownlinkStats onlyOffset;
    onlyOffset.set_avoffset(-40);
    // 58 is the tag of field 11 as a varint. The value -40 is sign-extended to 64 bits, and at
    // seven bits per byte that takes ten bytes: d8, eight times ff, then 01. A zigzag encoding
    // would give the single byte 4f, which a peer expecting this form would misread. The partial
    // serializer is used because only one field of the message is set.
    EXPECT_EQ(bytesToHex(onlyOffset.SerializePartialAsString()), "58d8ffffffffffffffff01");
    EXPECT_EQ(fromProto(message).videoDownlinkStats[0].avOffset, -40);
}

}  // namespace
}  // namespace tlv::comm::test
