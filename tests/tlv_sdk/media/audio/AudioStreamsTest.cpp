// The uplink and downlink streams on a voice engine of their own: codec choice, packet
// routing on the downlink, voice-activity reports, speech levels and early statistics.
#include "tlv_sdk/src/client/core/media/audio/AudioCodec.h"
#include "tlv_sdk/src/client/core/media/audio/AudioDownlinkStream.h"
#include "tlv_sdk/src/client/core/media/audio/AudioNetworkMonitor.h"
#include "tlv_sdk/src/client/core/media/audio/AudioUplinkStream.h"
#include "tlv_sdk/src/client/core/media/audio/VoiceChannelCalls.h"
#include "tlv_sdk/src/client/core/media/audio/WebRtcFactory.h"

#include "tlv_sdk/src/common/StratelException.h"

#include "tests/tlv_sdk/media/audio/ManualAudioClocks.h"
#include "tests/tlv_sdk/media/audio/RtcpPackets.h"
#include "tests/tlv_sdk/support/LogCapture.h"
#include "tests/tlv_sdk/support/LoopTransport.h"

#include <gtest/gtest.h>

namespace tlv::media {
namespace {

// Builds single streams on a fresh engine, hands them raw packets or engine callbacks, and reads
// the outcome from the streams' getters and the captured log. The log tells where a packet went:
// the RTCP warning comes from the depacketizer, the engine error from the engine. Downlink streams
// take their time from the manual clocks, so their statistics depend on advance() and not on how
// fast the test runs.
constexpr std::uint32_t kLocalSsrc = 0x10C41;
constexpr std::uint32_t kRemoteSsrc = 0x4E407E;

class AudioStreams : public ::testing::Test {
protected:
    // Runs after the test's own streams are gone and before the members below are destroyed, so
    // streams are taken down on an engine that is still working.
    ~AudioStreams() override { engine->releaseAll(); }

    std::unique_ptr<AudioDownlinkStream> downlink() {
        // The 9 is the user id, which comes back as userId in the stream's statistics.
        return std::make_unique<AudioDownlinkStream>(kLocalSsrc, kRemoteSsrc, 9, engine, transport, monitor,
                                                     AudioCodec::kOpus, time.clocks());
    }

    // Declared first so that it is in place before the engine is created and outlives it.
    test::LogCapture log;
    test::ManualAudioClocks time;
    std::shared_ptr<WebRtc> engine = WebRtcFactory::create();
    std::shared_ptr<test::LoopTransport> transport = test::LoopTransport::createPair().first;
    std::shared_ptr<AudioNetworkMonitor> monitor = AudioNetworkMonitor::create();
};

TEST_F(AudioStreams, OnlyTheOpusRowMakesAStream) {
    for (const int selection : {AudioCodec::kIsac, 2, -1}) {
        SCOPED_TRACE(selection);
        try {
            AudioUplinkStream stream(selection, kLocalSsrc, engine, transport, monitor);
            // FAIL records the failure and returns from the test; it throws nothing, so the
            // handler below cannot swallow it.
            FAIL() << "a stream was made";
        } catch (const MediaException& failure) {
            EXPECT_EQ(failure.code(), error_code::kVoiceEngineFailed);
            EXPECT_STREQ(failure.what(), "VoiceEngine error");
        }
    }
    EXPECT_TRUE(log.contains(logging::ERROR, "VoiceEngine error, code: "));
    // Made on the same engine that has just refused three selections, so a refused constructor
    // must leave the engine usable.
    AudioUplinkStream stream(AudioCodec::kOpus, kLocalSsrc, engine, transport, monitor);
    EXPECT_NO_THROW(stream.startSend());
    EXPECT_TRUE(stream.getStats().empty());
}

TEST_F(AudioStreams, SpeechLevelsScaleToEightBits) {
    // Level 4 gives 4 * 255 / 9 = 113.3, cut to 113; 9 is the top of the scale, and 12, beyond it,
    // is held at 255.
    const std::pair<unsigned, int> cases[] = {{0, 0}, {4, 113}, {9, 255}, {12, 255}};
    for (const auto& [level, scaled] : cases) {
        EXPECT_EQ(voice_calls::scaledSpeechLevel(level), scaled) << level;
    }
}

TEST_F(AudioStreams, DownlinkSendsRtcpToTheDepacketizerAndRtpToTheEngine) {
    const auto stream = downlink();
    stream->startReceive();
    // A sender report type in a bare four-byte header: enough to be told apart as RTCP, too short
    // to be a valid report.
    const test::Bytes rtcpTyped = {0x80, 200, 0, 0};
    stream->onPacket(rtcpTyped.data(), static_cast<std::uint32_t>(rtcpTyped.size()));
    EXPECT_TRUE(log.contains(logging::WARN, "invalid RTCP packet"));
    // Has to be checked before the short packet goes in, because that one logs this very text.
    EXPECT_FALSE(log.contains(logging::ERROR, "VoiceEngine error")) << "the engine saw RTCP";
    // The same type byte with only three bytes is less than an RTCP header, so it is passed on to
    // the engine.
    const test::Bytes shortPacket = {0x80, 200, 0};
    stream->onPacket(shortPacket.data(), static_cast<std::uint32_t>(shortPacket.size()));
    EXPECT_TRUE(log.contains(logging::ERROR, "VoiceEngine error, code: ")) << "the engine did not see it";
}

TEST_F(AudioStreams, DownlinkKeepsOnlyItsOwnChannelsVoiceDecision) {
    const auto stream = downlink();
    // A callback that names another channel must leave this stream's decision as it was.
    stream->OnRxVad(stream->channel() + 1, 1);
    EXPECT_FALSE(stream->getSpeechOutputLevel().activeSpeaker);
    stream->OnRxVad(stream->channel(), 1);
    EXPECT_TRUE(stream->getSpeechOutputLevel().activeSpeaker);
}

TEST_F(AudioStreams, DownlinkStatisticsStayEmptyForTheFirstTwoSeconds) {
    const auto stream = downlink();
    stream->startReceive();
    // The packet of 2 s in fills the record.
    for (std::uint16_t sequence = 0; sequence <= 100; ++sequence) {
        test::Bytes packet(40, 0);
        packet[0] = 0x80;
        packet[1] = 111;
        utils::rtp::writeU16(&packet[2], sequence);
        utils::rtp::writeU32(&packet[4], 960u * sequence);
        utils::rtp::writeU32(&packet[8], kRemoteSsrc);
        // Asked before each packet, and at 100 * 20 ms = 2 s still empty: time alone does not fill
        // the record, the arrival of packet 100 does.
        EXPECT_TRUE(stream->getStats().empty()) << sequence;
        stream->onPacket(packet.data(), static_cast<std::uint32_t>(packet.size()));
        time.advance(20000);
    }
    const std::vector<MediaStats> stats = stream->getStats();
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].userId, 9);
    EXPECT_GE(stats[0].audioDelay, 0);
}

}  // namespace
}  // namespace tlv::media
