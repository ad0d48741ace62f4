// The audio end of lip sync over a real voice engine channel: the audio playing now was
// captured as long ago as the engine buffers it.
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

TEST(VoiceChannelSyncItem, UnknownChannelAnswersUnknown) {
    VoiceEngineFixture voice;
    VoiceChannelSyncItem item(*voice.sync, 99, [] { return kNow; });
    EXPECT_EQ(item.getPlayoutTime(0), 0);
}

}  // namespace
}  // namespace tlv::media
