// A sending channel fed by external recording and a receiving channel played out by
// external pull, through the engine's RTP: the packets, the audio that comes out, loss,
// hold, levels, voice activity and the delay estimate.
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

namespace tlv::voice::test {
namespace {

constexpr std::uint32_t kSsrc = 0x11223344;

using utils::rtp::readU16;
using utils::rtp::readU32;

class VoiceSendReceiveTest : public ::testing::Test {
protected:
    RecordingTransport transport;  // outlives the engine that sends through it
    VoiceEngineFixture voice;
};

TEST_F(VoiceSendReceiveTest, PacketsCarryOpusNumberingAndAudioLevel) {
    voice.createSender(transport, kSsrc);
    Samples input = silence(0.2);
    const Samples loud = sweep(0.2, 300, 3000, 16000);
    input.insert(input.end(), loud.begin(), loud.end());
    const auto packets = voice.sendAndCollect(transport, input);
    ASSERT_EQ(packets.size(), 20U);

    for (std::size_t i = 0; i < packets.size(); ++i) {
        const Packet& packet = packets[i];
        ASSERT_GT(packet.size(), 20U);
        EXPECT_EQ(packet[0] & 0xC0, 0x80) << "version 2";
        EXPECT_EQ(packet[1] & 0x7F, 111) << "payload type";
        EXPECT_EQ((packet[1] & 0x80) != 0, i == 0) << "marker only on the talk spurt's start, packet " << i;
        EXPECT_EQ(readU32(packet.data() + 8), kSsrc);
        EXPECT_EQ(readU16(packet.data() + 2), static_cast<std::uint16_t>(readU16(packets[0].data() + 2) + i));
        EXPECT_EQ(readU32(packet.data() + 4), readU32(packets[0].data() + 4) + 960 * i);
        // One-byte header extension with the audio level under id 1.
        ASSERT_NE(packet[0] & 0x10, 0);
        EXPECT_EQ(readU16(packet.data() + 12), 0xBEDE);
        EXPECT_EQ(readU16(packet.data() + 14), 1);
        EXPECT_EQ(packet[16], 0x10);
    }
    const int quietLevel = packets[2][17] & 0x7F;
    const int loudLevel = packets[15][17] & 0x7F;
    EXPECT_EQ(quietLevel, 127) << "digital silence";
    EXPECT_LT(loudLevel, 15) << "a near full-scale tone is a few dB below overload";
}

TEST_F(VoiceSendReceiveTest, PlayoutFollowsTheSentAudio) {
    voice.createSender(transport, kSsrc);
    const int receiver = voice.createReceiver();
    const Samples input = speechLike(2.0);
    const Samples output = voice.receiveAndPlay(receiver, voice.sendAndCollect(transport, input));

    std::size_t lag = 0;
    const double correlation = bestCorrelation(input, output, kRate / 5, &lag);
    EXPECT_GT(correlation, 0.9);
    EXPECT_LE(lag, static_cast<std::size_t>(kRate / 10)) << "delay through buffer and codec under 100 ms";
}

TEST_F(VoiceSendReceiveTest, TenPercentLossLeavesNoGapLongerThanOnePacket) {
    voice.createSender(transport, kSsrc);
    const int receiver = voice.createReceiver();
    const Samples input = sweep(3.0, 200, 1200, 10000);
    const auto packets = voice.sendAndCollect(transport, input);
    std::mt19937 random(45);
    std::bernoulli_distribution lose(0.1);
    std::vector<bool> drop(packets.size());
    std::size_t dropped = 0;
    for (std::size_t i = 5; i < drop.size(); ++i) {
        drop[i] = lose(random);
        dropped += drop[i] ? 1 : 0;
    }
    ASSERT_GT(dropped, 5U);
    const Samples output = voice.receiveAndPlay(receiver, packets, drop);

    // From the first sound on: no stretch of near-silence longer than 20 ms.
    std::size_t start = 0;
    while (start < output.size() && std::abs(output[start]) < 1000) {
        ++start;
    }
    std::size_t quietRun = 0;
    std::size_t longestQuiet = 0;
    for (std::size_t i = start; i + kFrame < output.size(); i += 48) {
        quietRun = rms(output, i, i + 48) < 300 ? quietRun + 48 : 0;
        longestQuiet = std::max(longestQuiet, quietRun);
    }
    EXPECT_LT(start, output.size() / 4);
    EXPECT_LE(longestQuiet, 480U) << "every lost packet is filled";
}

TEST_F(VoiceSendReceiveTest, HoldStopsPacketsAndReleaseStartsANewTalkSpurt) {
    const int sender = voice.createSender(transport, kSsrc);
    voice.sendAndCollect(transport, sweep(0.2, 300, 600));
    ASSERT_EQ(voice.base->SetOnHoldStatus(sender, true, kHoldSendAndPlay), 0);
    const std::size_t before = transport.packets().size();
    const Samples held = sweep(0.2, 300, 600);
    for (std::size_t i = 0; i < held.size() / kFrame; ++i) {
        ASSERT_EQ(voice.media->ExternalRecordingInsertData(held.data() + i * kFrame, kFrame, kRate, 0), 0);
    }
    ASSERT_EQ(voice.base->SetOnHoldStatus(sender, false), 0);
    // Frames run in order on the engine thread: these packets follow every held frame.
    const auto after = voice.sendAndCollect(transport, sweep(0.1, 300, 600));
    EXPECT_EQ(transport.packets().size(), before + 5);
    ASSERT_EQ(after.size(), 5U);
    EXPECT_NE(after[0][1] & 0x80, 0) << "marker after hold";
    EXPECT_EQ(readU16(after[0].data() + 2), static_cast<std::uint16_t>(readU16(transport.packets()[before - 1].data() + 2) + 1))
        << "sequence numbers continue across hold";
}

TEST_F(VoiceSendReceiveTest, LevelsRiseWithSoundAndFallInSilence) {
    voice.createSender(transport, kSsrc);
    const int receiver = voice.createReceiver();
    unsigned level = 99;

    auto packets = voice.sendAndCollect(transport, silence(0.3));
    voice.receiveAndPlay(receiver, packets);
    ASSERT_EQ(voice.volume->GetSpeechInputLevel(level), 0);
    EXPECT_EQ(level, 0U);
    ASSERT_EQ(voice.volume->GetSpeechOutputLevel(receiver, level), 0);
    EXPECT_EQ(level, 0U);

    packets = voice.sendAndCollect(transport, sweep(0.5, 300, 600, 20000));
    voice.receiveAndPlay(receiver, packets);
    ASSERT_EQ(voice.volume->GetSpeechInputLevel(level), 0);
    EXPECT_GE(level, 8U);
    ASSERT_EQ(voice.volume->GetSpeechOutputLevel(receiver, level), 0);
    EXPECT_GE(level, 7U);
    ASSERT_EQ(voice.volume->GetSpeechOutputLevel(-1, level), 0);
    EXPECT_GE(level, 7U) << "the mix";

    packets = voice.sendAndCollect(transport, sweep(0.5, 300, 600, 300));
    voice.receiveAndPlay(receiver, packets);
    ASSERT_EQ(voice.volume->GetSpeechInputLevel(level), 0);
    EXPECT_GE(level, 1U);
    EXPECT_LE(level, 4U) << "a quiet tone sits low on the scale";
}

class VadRecorder : public VoERxVadCallback {
public:
    void OnRxVad(int channel, int decision) override { decisions.emplace_back(channel, decision); }
    std::vector<std::pair<int, int>> decisions;
};

TEST_F(VoiceSendReceiveTest, VoiceActivityTellsSpeechFromSilence) {
    const int sender = voice.createSender(transport, kSsrc);
    ASSERT_EQ(voice.codec->SetVADStatus(sender, true), 0);
    const int receiver = voice.createReceiver();
    VadRecorder observer;
    ASSERT_EQ(voice.processing->RegisterRxVadObserver(receiver, observer), 0);

    auto packets = voice.sendAndCollect(transport, speechLike(1.5));
    EXPECT_EQ(voice.processing->VoiceActivityIndicator(sender), 1) << "last frames of a voiced syllable";
    voice.receiveAndPlay(receiver, packets);
    ASSERT_FALSE(observer.decisions.empty());
    EXPECT_EQ(observer.decisions.front(), std::make_pair(receiver, 1));

    packets = voice.sendAndCollect(transport, silence(1.0));
    EXPECT_EQ(voice.processing->VoiceActivityIndicator(sender), 0);
    voice.receiveAndPlay(receiver, packets);
    EXPECT_EQ(observer.decisions.back(), std::make_pair(receiver, 0));
    EXPECT_EQ(voice.processing->VoiceActivityIndicator(receiver), 0);

    ASSERT_EQ(voice.processing->DeRegisterRxVadObserver(receiver), 0);
    const std::size_t heard = observer.decisions.size();
    voice.receiveAndPlay(receiver, voice.sendAndCollect(transport, speechLike(1.0)));
    EXPECT_EQ(observer.decisions.size(), heard);
}

TEST_F(VoiceSendReceiveTest, DelayEstimateFollowsBufferedAudio) {
    voice.createSender(transport, kSsrc);
    const int receiver = voice.createReceiver();
    const auto packets = voice.sendAndCollect(transport, sweep(1.0, 300, 600));
    // Steady flow: each packet arrives as the previous one is played.
    voice.receiveAndPlay(receiver, std::vector<Packet>(packets.begin(), packets.begin() + 25));
    int jitterMs = -1;
    int playoutMs = -1;
    ASSERT_EQ(voice.sync->GetDelayEstimate(receiver, &jitterMs, &playoutMs), 0);
    EXPECT_GE(jitterMs, 20);
    EXPECT_LE(jitterMs, 80);
    // A burst of ten packets at once adds their 200 ms.
    for (std::size_t i = 25; i < 35; ++i) {
        ASSERT_EQ(voice.network->ReceivedRTPPacket(receiver, packets[i].data(), packets[i].size()), 0);
    }
    int burstMs = -1;
    ASSERT_EQ(voice.sync->GetDelayEstimate(receiver, &burstMs, &playoutMs), 0);
    EXPECT_NEAR(burstMs, jitterMs + 200, 20);
    // The playout side is the delay the external playout reported.
    Samples frame(kFrame);
    int length = 0;
    ASSERT_EQ(voice.media->ExternalPlayoutGetData(frame.data(), kRate, 35, length), 0);
    ASSERT_EQ(voice.sync->GetDelayEstimate(receiver, &jitterMs, &playoutMs), 0);
    EXPECT_EQ(playoutMs, 35);
}

// A burst left behind by a stall upstream is audio the listener would hear late for the rest of
// the call: once the flow is steady again, the buffer sheds it down to the steady delay.
TEST_F(VoiceSendReceiveTest, BufferShedsABurstBackToTheSteadyDelay) {
    voice.createSender(transport, kSsrc);
    const auto packets = voice.sendAndCollect(transport, sweep(6.0, 300, 600));
    const int receiver = voice.createReceiver();
    voice.receiveAndPlay(receiver, std::vector<Packet>(packets.begin(), packets.begin() + 25));
    int steadyMs = -1;
    int playoutMs = -1;
    ASSERT_EQ(voice.sync->GetDelayEstimate(receiver, &steadyMs, &playoutMs), 0);
    for (std::size_t i = 25; i < 35; ++i) {
        ASSERT_EQ(voice.network->ReceivedRTPPacket(receiver, packets[i].data(), packets[i].size()), 0);
    }
    // Steady again for four seconds: time enough to shed 200 ms a packet at a time.
    const Samples played = voice.receiveAndPlay(receiver, std::vector<Packet>(packets.begin() + 35, packets.end()));
    int afterMs = -1;
    ASSERT_EQ(voice.sync->GetDelayEstimate(receiver, &afterMs, &playoutMs), 0);
    EXPECT_LE(afterMs, steadyMs + 20);
    // Shedding drops a packet at a time: the sound goes on, never silent for a whole packet.
    const std::size_t packetSamples = 2 * kFrame;
    for (std::size_t start = 0; start + packetSamples <= played.size(); start += kFrame) {
        ASSERT_GT(rms(played, start, start + packetSamples), 100) << "silent at sample " << start;
    }
}

// Lip sync holds the audio back: the buffer grows to the steady delay plus the hold by playing
// slower, and the sound goes on from where it was; let go, the buffer shrinks back to the steady
// delay by playing faster, each within a second and a half.
TEST_F(VoiceSendReceiveTest, LipSyncDelayHoldsPlayoutBack) {
    voice.createSender(transport, kSsrc);
    const auto packets = voice.sendAndCollect(transport, sweep(3.5, 300, 600));
    for (const int holdMs : {0, 100, 300}) {
        SCOPED_TRACE(holdMs);
        const int receiver = voice.createReceiver();
        voice.receiveAndPlay(receiver, std::vector<Packet>(packets.begin(), packets.begin() + 25));
        int steadyMs = -1;
        int playoutMs = -1;
        ASSERT_EQ(voice.sync->GetDelayEstimate(receiver, &steadyMs, &playoutMs), 0);
        ASSERT_EQ(voice.sync->SetLipSyncDelay(receiver, holdMs), 0);
        voice.receiveAndPlay(receiver, std::vector<Packet>(packets.begin() + 25, packets.begin() + 100));
        int heldMs = -1;
        ASSERT_EQ(voice.sync->GetDelayEstimate(receiver, &heldMs, &playoutMs), 0);
        EXPECT_NEAR(heldMs, steadyMs + holdMs, 20);
        ASSERT_EQ(voice.sync->SetLipSyncDelay(receiver, 0), 0);
        voice.receiveAndPlay(receiver, std::vector<Packet>(packets.begin() + 100, packets.begin() + 175));
        int releasedMs = -1;
        ASSERT_EQ(voice.sync->GetDelayEstimate(receiver, &releasedMs, &playoutMs), 0);
        EXPECT_NEAR(releasedMs, steadyMs, 20);
        ASSERT_EQ(voice.base->DeleteChannel(receiver), 0);
    }
    const int receiver = voice.createReceiver();
    EXPECT_EQ(voice.sync->SetLipSyncDelay(receiver, -1), -1);
    EXPECT_EQ(voice.sync->SetLipSyncDelay(receiver, VoEVideoSync::kMaxLipSyncDelayMs + 1), -1);
}

TEST_F(VoiceSendReceiveTest, RtcpReportsWhenSwitchedOn) {
    const int sender = voice.createSender(transport, kSsrc);
    ASSERT_EQ(voice.rtp->SetRTCPStatus(sender, true), 0);
    const auto packets = voice.sendAndCollect(transport, sweep(1.0, 300, 600));
    const auto senderReports = transport.rtcpPackets();
    ASSERT_FALSE(senderReports.empty());
    EXPECT_EQ(senderReports.front()[1], 200);
    EXPECT_EQ(readU32(senderReports.front().data() + 4), kSsrc);

    RecordingTransport reports;
    const int receiver = voice.createReceiver();
    ASSERT_EQ(voice.network->RegisterExternalTransport(receiver, reports), 0);
    ASSERT_EQ(voice.rtp->SetLocalSSRC(receiver, 0x5555), 0);
    ASSERT_EQ(voice.rtp->SetRTCPStatus(receiver, true), 0);
    // Every fifth packet lost, the second one first, so that any report, however few packets
    // came before it, has a loss to tell. The report comes a quarter second (wall clock) after
    // the first packet, with as many packets before it as this machine managed meanwhile.
    std::size_t next = 0;
    std::size_t lost = 0;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         reports.rtcpPackets().empty() && std::chrono::steady_clock::now() < deadline; ++next) {
        Packet packet = packets[next % packets.size()];
        utils::rtp::writeU16(packet.data() + 2, static_cast<std::uint16_t>(1000 + next));
        utils::rtp::writeU32(packet.data() + 4, static_cast<std::uint32_t>(960 * next));
        if (next % 5 == 1) {
            ++lost;
            continue;
        }
        ASSERT_EQ(voice.network->ReceivedRTPPacket(receiver, packet.data(), packet.size()), 0);
        voice.pull(2);
    }
    const auto receiverReports = reports.rtcpPackets();
    ASSERT_EQ(receiverReports.size(), 1U);
    const Packet& report = receiverReports.front();
    ASSERT_EQ(report.size(), 32U);
    EXPECT_EQ(report[1], 201);
    EXPECT_EQ(readU32(report.data() + 4), 0x5555U);
    EXPECT_EQ(readU32(report.data() + 8), kSsrc) << "about the sender";
    // The last packet fed made the report: `next` packets expected up to it, `lost` of them lost.
    ASSERT_GE(lost, 1U);
    EXPECT_EQ(report[12], lost * 256 / next) << "fraction lost, " << lost << " of " << next;
    EXPECT_EQ(readU32(report.data() + 12) & 0xFFFFFF, lost) << "cumulative lost";
}

TEST_F(VoiceSendReceiveTest, ReceiverRefusesUnknownPayloadTypesAndBrokenHeaders) {
    voice.createSender(transport, kSsrc);
    const int receiver = voice.createReceiver();
    Packet packet = voice.sendAndCollect(transport, sweep(0.04, 300, 600)).front();
    ASSERT_EQ(voice.network->ReceivedRTPPacket(receiver, packet.data(), packet.size()), 0);

    Packet otherType = packet;
    otherType[1] = static_cast<std::uint8_t>((otherType[1] & 0x80) | 96);
    EXPECT_EQ(voice.network->ReceivedRTPPacket(receiver, otherType.data(), otherType.size()), -1);
    Packet cut(packet.begin(), packet.begin() + 14);  // the extension claims more than there is
    EXPECT_EQ(voice.network->ReceivedRTPPacket(receiver, cut.data(), cut.size()), -1);
    EXPECT_EQ(voice.base->LastError(), error::kInvalidArgument);
    EXPECT_EQ(voice.network->ReceivedRTPPacket(receiver + 10, packet.data(), packet.size()), -1);
    EXPECT_EQ(voice.base->LastError(), error::kInvalidChannel);
}

}  // namespace
}  // namespace tlv::voice::test
