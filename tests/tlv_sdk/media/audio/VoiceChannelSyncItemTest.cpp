// The audio end of lip sync over a real voice engine channel: the audio playing now was
// captured as long ago as the engine buffers it, and audio ahead of its video waits for it.
#include "tlv_sdk/src/client/core/media/audio/VoiceChannelSyncItem.h"

#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include <gtest/gtest.h>

namespace tlv::media {
namespace {

using namespace voice::test;

constexpr std::int64_t kNow = 1765584000000000;

TEST(VoiceChannelSyncItem, PlayoutTimeLagsTheClockByTheBufferedAudio) {
    RecordingTransport transport;
    VoiceEngineFixture voice;
    voice.createSender(transport, 0x11223344);
    const int receiver = voice.createReceiver();
    const auto packets = voice.sendAndCollect(transport, sweep(1.0, 300, 600));
    voice.receiveAndPlay(receiver, std::vector<Packet>(packets.begin(), packets.begin() + 25));
    // A burst of ten packets at once: 200 ms more waiting to be played.
    for (std::size_t i = 25; i < 35; ++i) {
        ASSERT_EQ(voice.network->ReceivedRTPPacket(receiver, packets[i].data(), packets[i].size()), 0);
    }

    VoiceChannelSyncItem item(*voice.sync, receiver, [] { return kNow; });
    int jitterBufferMs = 0;
    int playoutMs = 0;
    ASSERT_EQ(voice.sync->GetDelayEstimate(receiver, &jitterBufferMs, &playoutMs), 0);
    ASSERT_GE(jitterBufferMs, 200);
    EXPECT_EQ(item.getPlayoutTime(0), kNow - (jitterBufferMs + playoutMs) * std::int64_t{1000});
    EXPECT_EQ(item.getPlayoutTime(-150000), item.getPlayoutTime(0));
}

// The lip sync of a video that lags the steady audio by some amount asks with that lag, as its
// own answers show it, 20 ms of audio apart: the audio is held back until the lag is the 80 ms
// allowed, or by 150 ms at most.
TEST(VoiceChannelSyncItem, AudioFarAheadOfItsVideoIsHeldBackToTheAllowedLag) {
    RecordingTransport transport;
    VoiceEngineFixture voice;
    voice.createSender(transport, 0x11223344);
    const auto packets = voice.sendAndCollect(transport, sweep(3.0, 300, 600));
    struct Case {
        std::int64_t videoBehindMs;
        std::int64_t heldMs;
    };
    for (const Case c : {Case{0, 0}, Case{80, 0}, Case{180, 100}, Case{400, 150}}) {
        SCOPED_TRACE(c.videoBehindMs);
        const int receiver = voice.createReceiver();
        voice.receiveAndPlay(receiver, std::vector<Packet>(packets.begin(), packets.begin() + 25));
        VoiceChannelSyncItem item(*voice.sync, receiver, [] { return kNow; });
        const std::int64_t steadyDelay = kNow - item.getPlayoutTime(0);
        const std::int64_t videoDelay = steadyDelay + c.videoBehindMs * 1000;
        std::int64_t audioDelay = steadyDelay;
        for (std::size_t i = 25; i < packets.size(); ++i) {
            audioDelay = kNow - item.getPlayoutTime(videoDelay - audioDelay);
            voice.receiveAndPlay(receiver, {packets[i]});
        }
        EXPECT_NEAR(audioDelay, steadyDelay + c.heldMs * 1000, 20000);
        ASSERT_EQ(voice.base->DeleteChannel(receiver), 0);
    }
}

TEST(VoiceChannelSyncItem, UnknownChannelAnswersUnknown) {
    VoiceEngineFixture voice;
    VoiceChannelSyncItem item(*voice.sync, 99, [] { return kNow; });
    EXPECT_EQ(item.getPlayoutTime(0), 0);
}

}  // namespace
}  // namespace tlv::media
