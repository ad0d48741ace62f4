// Our Opus RTP decoded by GStreamer's depayloader and decoder, and GStreamer's Opus RTP
// decoded by our receiving channel, judged by how closely the audio follows the input.
#include "tests/tlv_sdk/voice/ReferenceFiles.h"
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include "tests/support/TestPaths.h"
#include "tests/tlv_sdk/media/video/ReferenceScript.h"
#include "tests/tlv_sdk/media/video/RtpRelay.h"

#include <gtest/gtest.h>

namespace tlv::voice::test {
namespace {

constexpr double kMinCorrelation = 0.9;
const std::string kReferenceScript = test_paths::source("tests/tlv_sdk/voice/opus_reference.py");

class OpusGstreamerInterop : public ::testing::Test {
protected:
    ScratchDirectory scratch;
    RecordingTransport transport;
    VoiceEngineFixture voice;
    const Samples input = speechLike(1.0);
};

TEST_F(OpusGstreamerInterop, GstreamerDecodesOurRtp) {
    voice.createSender(transport, 0xC0FFEE);
    const auto packets = voice.sendAndCollect(transport, input);
    writePackets(scratch.file("ours.rtp"), packets);
    const auto output = tlv::test::runReferenceScript(
        kReferenceScript, "receive " + scratch.file("ours.rtp") + " " + scratch.file("decoded.raw"));
    ASSERT_EQ(output, std::vector<std::string>{std::to_string(packets.size() * 960)});
    EXPECT_GT(bestCorrelation(input, readSamples(scratch.file("decoded.raw")), kRate / 10), kMinCorrelation);
}

// Also through a relay that pads every packet: padding is no audio.
class OpusGstreamerSenders : public OpusGstreamerInterop, public ::testing::WithParamInterface<int> {};

TEST_P(OpusGstreamerSenders, WeDecodeGstreamerRtp) {
    writeSamples(scratch.file("source.raw"), input);
    const auto output = tlv::test::runReferenceScript(
        kReferenceScript, "send " + scratch.file("source.raw") + " " + scratch.file("theirs.rtp"));
    auto packets = readPackets(scratch.file("theirs.rtp"));
    ASSERT_EQ(output, std::vector<std::string>{std::to_string(packets.size())});
    ASSERT_GE(packets.size(), 45U);
    if (GetParam() != 0) {
        packets = tlv::test::relay::padded(packets, static_cast<std::uint8_t>(GetParam()));
    }
    const int receiver = voice.createReceiver();
    const Samples played = voice.receiveAndPlay(receiver, packets);
    EXPECT_GT(bestCorrelation(input, played, kRate / 5), kMinCorrelation);
}

// A sender probing the path sends packets of padding alone between its audio, numbered with
// it; GStreamer makes none, so the relay puts a burst of 20 in. They hold their places in the
// numbering: the audio plays exactly as without them, with no gap concealed in their places.
TEST_F(OpusGstreamerInterop, ProbesOfPaddingAloneAreNoGap) {
    writeSamples(scratch.file("source.raw"), input);
    tlv::test::runReferenceScript(kReferenceScript,
                                  "send " + scratch.file("source.raw") + " " + scratch.file("theirs.rtp"));
    const auto packets = readPackets(scratch.file("theirs.rtp"));
    ASSERT_GE(packets.size(), 45U);
    const auto play = [this](const std::vector<Packet>& arriving) {
        const int receiver = voice.createReceiver();
        Samples played;
        for (const Packet& packet : arriving) {
            EXPECT_EQ(voice.network->ReceivedRTPPacket(receiver, packet.data(), packet.size()), 0);
            // Probes come at once with the audio before them: 20 ms played per packet of audio.
            const bool paddingAlone = (packet[0] & 0x20) != 0 && packet.size() == 12U + packet.back();
            if (!paddingAlone) {
                const Samples heard = voice.pull(2);
                played.insert(played.end(), heard.begin(), heard.end());
            }
        }
        EXPECT_EQ(voice.base->DeleteChannel(receiver), 0);
        return played;
    };
    const Samples plain = play(packets);
    const Samples probed = play(tlv::test::relay::withPaddingProbes(packets, 20, 20, 224));
    EXPECT_GT(bestCorrelation(input, plain, kRate / 5), kMinCorrelation);
    EXPECT_EQ(probed, plain);
}

INSTANTIATE_TEST_SUITE_P(RelayPadding, OpusGstreamerSenders, ::testing::Values(0, 4, 255));

}  // namespace
}  // namespace tlv::voice::test
