// The sound one audio channel sends: decoded by GStreamer's Opus depayloader and decoder, and
// played by a second channel across a loop that loses packets.
#include "tests/support/TestPaths.h"
#include "tests/tlv_sdk/media/audio/AudioChannelSide.h"
#include "tests/tlv_sdk/media/audio/RtcpPackets.h"
#include "tests/tlv_sdk/media/video/ReferenceScript.h"
#include "tests/tlv_sdk/support/LogCapture.h"
#include "tests/tlv_sdk/support/LoopTransport.h"
#include "tests/tlv_sdk/voice/ReferenceFiles.h"
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tlv::media {
namespace {

using test::Bytes;
using test::Samples;

constexpr std::uint32_t kAliceSsrc = 0xA11CE001;
constexpr std::uint32_t kBobSsrc = 0xB0B00001;
constexpr std::int64_t kAlice = 11;
constexpr std::size_t kPacketSamples = 960;
constexpr std::size_t kRate = 48000;

class AudioChannelSound : public ::testing::Test {
protected:
    // Alice says `input` 20 ms at a time; after each packet has crossed the loop (or was lost
    // on it) Bob's engine plays 20 ms. Returns what Bob's engine played.
    Samples converse(const Samples& input) {
        Samples played;
        for (std::size_t start = 0; start + kPacketSamples <= input.size(); start += kPacketSamples) {
            const std::size_t before = rtpSent();
            alice.speak(Samples(input.begin() + static_cast<std::ptrdiff_t>(start),
                                input.begin() + static_cast<std::ptrdiff_t>(start + kPacketSamples)));
            EXPECT_TRUE(ends.first->waitForSent([before](const auto& sent) {
                return test::ofKind(sent, test::isRtp).size() > before;
            }));
            ends.second->sync();
            const Samples heard = bob.listen(2);
            played.insert(played.end(), heard.begin(), heard.end());
        }
        return played;
    }
    std::size_t rtpSent() const { return test::ofKind(ends.first->sent(), test::isRtp).size(); }

    test::LogCapture log;
    std::pair<std::shared_ptr<test::LoopTransport>, std::shared_ptr<test::LoopTransport>> ends =
        test::LoopTransport::createPair();
    test::AudioChannelSide alice{kAliceSsrc, ends.first};
    test::AudioChannelSide bob{kBobSsrc, ends.second};
};

TEST_F(AudioChannelSound, GstreamerDecodesTheChannelsRtp) {
    voice::test::ScratchDirectory scratch;
    const Samples input = voice::test::speechLike(1.0);
    alice.channel->startSending();
    converse(input);
    const std::vector<Bytes> packets = test::ofKind(ends.first->sent(), test::isRtp);
    ASSERT_EQ(packets.size(), input.size() / kPacketSamples);
    voice::test::writePackets(scratch.file("channel.rtp"), packets);
    const auto output = tlv::test::runReferenceScript(test_paths::source("tests/tlv_sdk/voice/opus_reference.py"),
                                                      "receive " + scratch.file("channel.rtp") + " " +
                                                          scratch.file("decoded.raw"));
    ASSERT_EQ(output, std::vector<std::string>{std::to_string(packets.size() * kPacketSamples)});
    EXPECT_GT(voice::test::bestCorrelation(input, voice::test::readSamples(scratch.file("decoded.raw")), kRate / 10),
              0.9);
}

// Every stretch of speech is heard: concealment fills the lost packets, no hole opens.
TEST_F(AudioChannelSound, FivePercentLossStaysContinuous) {
    ends.first->setLoss(0.05);
    bob.channel->addParticipant(kAliceSsrc, kAlice, true);
    alice.channel->startSending();
    const Samples input = voice::test::speechLike(3.0);
    const Samples played = converse(input);
    EXPECT_GE(ends.first->lost(), 6);

    std::size_t lag = 0;
    EXPECT_GT(voice::test::bestCorrelation(input, played, kRate / 5, &lag), 0.9);
    EXPECT_EQ(test::holesIn(input, played, lag), 0);
}

}  // namespace
}  // namespace tlv::media
