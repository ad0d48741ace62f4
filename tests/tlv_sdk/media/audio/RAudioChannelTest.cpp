// Two audio channels, each with its own voice engine, joined by the in-memory loop transport:
// what leaves them, the reports between them, their statistics, the allowed senders, the
// transport type events and the participants' streams.
#include "tlv_sdk/src/client/core/media/audio/RAudioChannel.h"

#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

#include "tests/tlv_sdk/media/audio/AudioChannelSide.h"
#include "tests/tlv_sdk/media/audio/ManualAudioClocks.h"
#include "tests/tlv_sdk/media/audio/RtcpPackets.h"
#include "tests/tlv_sdk/support/LogCapture.h"
#include "tests/tlv_sdk/support/LoopTransport.h"
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tlv::media {
namespace {

using test::Bytes;
using test::Samples;
using utils::rtp::readU16;
using utils::rtp::readU32;

// Runs a call in which Alice's speech is encoded by her channel, crosses the transport to Bob's
// channel, and Bob's reports come back the same way. Both channels read one manual clock, and the
// helpers let the packets of a 20 ms step arrive before moving it, which makes report counts and
// statistics exact. Where a test needs other senders, packets made by hand are put into Bob's end
// without a sending channel. Results are read from the packets each end has sent, the channels'
// getters, the events and the log.
constexpr std::uint32_t kAliceSsrc = 0xA11CE000;
constexpr std::uint32_t kBobSsrc = 0xB0B00000;
constexpr std::uint32_t kCarolSsrc = 0xCA501000;
constexpr std::int64_t kAlice = 1;
constexpr std::int64_t kCarol = 2;
constexpr std::int64_t kBob = 7;
constexpr std::int64_t kPacketMicros = 20000;
// 20 ms at 48 kHz, which is also the step of the RTP timestamp from packet to packet.
constexpr std::size_t kSamplesPerPacket = 960;

std::size_t countRtp(const std::vector<Bytes>& packets) {
    return static_cast<std::size_t>(std::count_if(packets.begin(), packets.end(), test::isRtp));
}

// Receiver reports whose block is about `source`.
std::size_t reportsAbout(const std::vector<Bytes>& packets, std::uint32_t source) {
    return static_cast<std::size_t>(std::count_if(packets.begin(), packets.end(), [source](const Bytes& packet) {
        // Byte 4 holds the reporter and byte 8 the source of the first block. A report without a
        // block ends before byte 12, so the size is checked before reading.
        return test::isReceiverReport(packet) && packet.size() >= 12 && readU32(&packet[8]) == source;
    }));
}

Bytes rtpFrom(std::uint32_t ssrc, std::uint16_t sequence) {
    // Twelve bytes of header and 48 of filler. The filler is no real speech, so these packets suit
    // tests that count reports, not tests that listen.
    Bytes packet(60, 0x5A);
    packet[0] = 0x80;
    packet[1] = 111;
    utils::rtp::writeU16(&packet[2], sequence);
    // The timestamp keeps step with the sequence number: 100 gives 96000 and 101 gives 96960.
    utils::rtp::writeU32(&packet[4], sequence * 960u);
    utils::rtp::writeU32(&packet[8], ssrc);
    return packet;
}

class RecordingVideoItem : public VideoSyncChainItem {
public:
    // Notes a true when a stream is paired with the video and a false when the pairing is taken
    // back with a null item.
    void setAudioItem(std::shared_ptr<AudioSyncChainItem> audio) override { handed.push_back(audio != nullptr); }
    std::vector<bool> handed;  // whether each item handed was present
};

// Keeps the audio item it is paired with.
class PairedVideoItem : public VideoSyncChainItem {
public:
    void setAudioItem(std::shared_ptr<AudioSyncChainItem> item) override { audio = std::move(item); }
    std::shared_ptr<AudioSyncChainItem> audio;
};

class AudioChannelLoop : public ::testing::Test {
protected:
    RAudioChannelOptions options() {
        RAudioChannelOptions options;
        // These clocks point into the fixture's `time`, so both channels see every advance at
        // once.
        options.clocks = time.clocks();
        return options;
    }

    // Alice speaks for `packets` times 20 ms with the clock following; each packet has reached
    // Bob's channel, and Bob's reports Alice's, before the clock moves on.
    void aliceTalks(std::size_t packets) {
        for (std::size_t i = 0; i < packets; ++i) {
            // Counted before speaking, so that the wait below is for this packet and not for an
            // earlier one.
            const std::size_t before = countRtp(ends.first->sent());
            // The second of speech is 50 packets long; packet 50 starts again at sample 0, so a
            // test can talk for longer than the recording.
            const auto from = static_cast<std::ptrdiff_t>((spoken++ % 50) * kSamplesPerPacket);
            alice.speak(Samples(speech.begin() + from, speech.begin() + from + kSamplesPerPacket));
            ASSERT_TRUE(ends.first->waitForSent([before](const auto& sent) { return countRtp(sent) > before; }));
            // Bob's end comes first: handling Alice's packet may make him send a report, which the
            // second sync then brings to Alice. In the other order the report could arrive after
            // the clock has moved.
            ends.second->sync();
            ends.first->sync();
            time.advance(kPacketMicros);
        }
    }

    // Packets as if from the network into Bob's end, the clock moving 20 ms after each round.
    void deliverToBob(const std::vector<std::uint32_t>& ssrcs, std::uint16_t rounds) {
        for (std::uint16_t round = 0; round < rounds; ++round) {
            for (const std::uint32_t ssrc : ssrcs) {
                // Senders in the same round share the sequence number, which does no harm because
                // each SSRC is a stream of its own.
                ends.second->deliver(rtpFrom(ssrc, sequence));
            }
            // Runs on from one call to the next, so a later call continues the streams instead of
            // repeating old packets.
            ++sequence;
            ends.second->sync();
            time.advance(kPacketMicros);
        }
    }

    test::LogCapture log;
    // Must stay above the two sides, whose initializers call options() and so use it; the same
    // holds for the transport ends.
    test::ManualAudioClocks time;
    std::pair<std::shared_ptr<test::LoopTransport>, std::shared_ptr<test::LoopTransport>> ends =
        test::LoopTransport::createPair();
    test::AudioChannelSide alice{kAliceSsrc, ends.first, options()};
    test::AudioChannelSide bob{kBobSsrc, ends.second, options()};
    const Samples speech = voice::test::speechLike(1.0);
    std::size_t spoken = 0;
    std::uint16_t sequence = 100;
};

TEST_F(AudioChannelLoop, PacketsReportsAndStatisticsBetweenTwoChannels) {
    bob.channel->addParticipant(kAliceSsrc, kAlice, true);
    alice.channel->addParticipant(kBobSsrc, kBob, true);
    alice.channel->startSending();

    // 50 packets are one second, too early for statistics; the 100 that follow bring the call to
    // three seconds.
    aliceTalks(50);
    EXPECT_TRUE(alice.channel->uplinkStats().empty()) << "one second in";
    EXPECT_TRUE(bob.channel->downlinkStats(kAlice).empty()) << "one second in";
    aliceTalks(100);

    const std::vector<Bytes> sent = ends.first->sent();
    // The sender report goes out ahead of the first speech packet.
    ASSERT_TRUE(test::isSenderReport(sent.front()));
    // The last of the 150 packets starts at 2.98 s, so reports fall at 0 and 2 s and the next
    // would be due at 4 s.
    EXPECT_EQ(test::ofKind(sent, test::isSenderReport).size(), 2u) << "two seconds of RTP time apart";
    const std::vector<Bytes> rtp = test::ofKind(sent, test::isRtp);
    ASSERT_EQ(rtp.size(), 150u);
    for (std::size_t i = 0; i < rtp.size(); ++i) {
        SCOPED_TRACE(i);
        // The top bit is the marker, not part of the payload type, so it is masked off.
        EXPECT_EQ(rtp[i][1] & 0x7F, 111);
        EXPECT_EQ(readU32(&rtp[i][8]), kAliceSsrc);
        if (i > 0) {
            // The cast keeps the difference right when the number wraps from 65535 to 0.
            EXPECT_EQ(static_cast<std::uint16_t>(readU16(&rtp[i][2]) - readU16(&rtp[i - 1][2])), 1);
            EXPECT_EQ(readU32(&rtp[i][4]) - readU32(&rtp[i - 1][4]), kSamplesPerPacket);
        }
    }
    EXPECT_EQ(rtp[0][0] & 0x10, 0x10) << "the engine's audio-level extension stays announced";

    // Bob reports on Alice a quarter second in, then every second.
    const std::vector<Bytes> reports = test::ofKind(ends.second->sent(), test::isReceiverReport);
    // At 0.25, 1.25 and 2.25 s; the fourth would come after the three seconds are over.
    ASSERT_EQ(reports.size(), 3u);
    for (const Bytes& report : reports) {
        EXPECT_EQ(readU32(&report[4]), kBobSsrc);
        EXPECT_EQ(readU32(&report[8]), kAliceSsrc);
    }

    const std::vector<MediaStats> uplink = alice.channel->uplinkStats();
    ASSERT_EQ(uplink.size(), 1u);
    EXPECT_EQ(uplink[0].ssrc, kAliceSsrc);
    EXPECT_GT(uplink[0].netBps, 0);
    EXPECT_GT(uplink[0].timeA, 0) << "Bob's reports reached Alice's uplink";
    // The loop loses nothing, so a loss shows up only with the reports made by hand below.
    EXPECT_EQ(uplink[0].fractionLoss, 0);
    const std::vector<MediaStats> downlink = bob.channel->downlinkStats(kAlice);
    ASSERT_EQ(downlink.size(), 1u);
    EXPECT_EQ(downlink[0].userId, kAlice);
    EXPECT_EQ(downlink[0].direction, 1);

    // Reports about Alice's stream, with Bob's SSRC as sender, go to her uplink only.
    for (const auto& [fraction, percent] : {std::pair<std::uint8_t, std::int32_t>{255, 100}, {128, 50}}) {
        // The fraction lost is a single byte on the wire, so 255 reads as 100 percent and 128 as
        // 50. The 3 is the total lost, which must not change the percentage.
        ends.first->deliver(test::receiverReport(kBobSsrc, {kAliceSsrc, fraction, 3, 0, 0, 0}));
        ends.first->sync();
        EXPECT_EQ(alice.channel->uplinkStats().at(0).fractionLoss, percent);
    }
    EXPECT_FALSE(log.contains(logging::WARN, "invalid RTCP packet")) << "a downlink stream saw a receiver report";

    // Earlier calls have already reconfigured the device, so the stop is judged by the difference.
    const int reconfigurationsBefore = alice.deviceReconfigurations.count("reconfigure");
    alice.channel->stopSending();
    EXPECT_TRUE(alice.channel->uplinkStats().empty());
    EXPECT_EQ(alice.deviceReconfigurations.count("reconfigure"), reconfigurationsBefore + 1);
}

TEST_F(AudioChannelLoop, AllowedSendersAreHeardAndNewOnesRenegotiateTheKeys) {
    bob.channel->addParticipant(kAliceSsrc, kAlice, true);
    bob.channel->addParticipant(kCarolSsrc, kCarol, true);
    const struct {
        // The expected numbers are totals so far. Allowing the two participants and then narrowing
        // to Alice costs nothing; the id 3, absent from the set before, brings the first
        // renegotiation.
        std::set<std::int64_t> allowed;
        int renegotiations;
    } steps[] = {{{kAlice, kCarol}, 0}, {{kAlice}, 0}, {{kAlice, 3}, 1}};
    for (const auto& step : steps) {
        bob.channel->setAllowedSenders(step.allowed);
        EXPECT_EQ(ends.second->renegotiations(), step.renegotiations);
    }

    // 60 rounds are 1.2 s, well past the quarter second after which a first report is due, so no
    // report on Carol means her packets were dropped.
    deliverToBob({kAliceSsrc, kCarolSsrc}, 60);
    EXPECT_GE(reportsAbout(ends.second->sent(), kAliceSsrc), 1u);
    EXPECT_EQ(reportsAbout(ends.second->sent(), kCarolSsrc), 0u) << "Carol was heard";

    // Carol counts as new again, although she was allowed at first: what matters is the set just
    // replaced, Alice and 3.
    bob.channel->setAllowedSenders({kAlice, kCarol});
    EXPECT_EQ(ends.second->renegotiations(), 2);
    // 20 rounds are 0.4 s, room for the report at a quarter second but not for the next one a
    // second later, hence exactly one.
    deliverToBob({kCarolSsrc}, 20);
    EXPECT_EQ(reportsAbout(ends.second->sent(), kCarolSsrc), 1u) << "Carol is heard again";
}

TEST_F(AudioChannelLoop, OneMediaEventPerTransportTypeChange) {
    // Four settings give three events: the repeated P2P is silent, and the TCP relay is reported
    // as a relay just like the UDP one.
    for (const MediaTransportType type : {MEDIA_TRANSPORT_TYPE_UDP_RELAY, MEDIA_TRANSPORT_TYPE_UDP_P2P,
                                          MEDIA_TRANSPORT_TYPE_UDP_P2P, MEDIA_TRANSPORT_TYPE_TCP_RELAY}) {
        ends.first->setType(type);
    }
    // Lets the end finish its pending work before the events are read.
    ends.first->sync();
    std::vector<int> kinds;
    for (const comm::MediaEventInfo& event : alice.events->events()) {
        EXPECT_EQ(event.mediaType, MEDIA_TYPE_AUDIO);
        kinds.push_back(event.type);
    }
    // The first from the type the channel asked for when it was made.
    EXPECT_EQ(kinds, (std::vector<int>{comm::MEDIA_EVENT_MEDIA_VIA_RELAY, comm::MEDIA_EVENT_MEDIA_VIA_P2P,
                                       comm::MEDIA_EVENT_MEDIA_VIA_RELAY}));
}

TEST_F(AudioChannelLoop, ParticipantsStreamsComeAndGo) {
    const auto video = std::make_shared<RecordingVideoItem>();
    // Registered before the participant exists, so the pairing is made when her stream is.
    alice.channel->synchronizationCenter()->registerVideo(kBob, video);
    alice.channel->addParticipant(kBobSsrc, kBob, false);
    // The second call with the same SSRC only warns; it makes no stream, no pairing and no
    // reconfiguration, as the counts below confirm.
    alice.channel->addParticipant(kBobSsrc, kBob, false);
    EXPECT_EQ(log.count(logging::WARN, "participant has already been added"), 1);
    alice.failReconfiguration = true;
    // The failed reconfiguration is only logged. The stream is removed all the same, which the
    // next call shows by not finding it.
    alice.channel->removeParticipant(kBobSsrc);
    EXPECT_TRUE(log.contains(logging::WARN, "Failed to reconfigure device. App is in background mode?"));
    alice.channel->removeParticipant(kBobSsrc);
    EXPECT_TRUE(log.contains(logging::WARN, "Failed to find stream with ssrc: " + std::to_string(kBobSsrc) +
                                                " the stream was already removed?"));
    EXPECT_EQ(video->handed, (std::vector<bool>{true, false}));
    // One for the first add and one for the first removal, which is counted although it failed.
    EXPECT_EQ(alice.deviceReconfigurations.count("reconfigure"), 2);

    // From here on a participant is accepted without a stream; asking for her statistics or speech
    // level gives empty values and no exception.
    bob.channel->setNoPlayoutDevice();
    bob.channel->addParticipant(kAliceSsrc, kAlice, true);
    EXPECT_EQ(bob.deviceReconfigurations.count("reconfigure"), 0) << "no stream, nothing to reconfigure";
    EXPECT_TRUE(bob.channel->downlinkStats(kAlice).empty());
    const SpeechLevel nobody = bob.channel->speechLevel(kAlice);
    EXPECT_EQ(nobody.activity, 0);
    EXPECT_FALSE(nobody.activeSpeaker);

    try {
        alice.channel->setCustomValue("audio.anything", "1");
        FAIL() << "a custom value was taken";
    } catch (const logic::LogicException& failure) {
        EXPECT_EQ(failure.code(), error_code::kInvalidArgument);
        EXPECT_STREQ(failure.what(), "Current class instance is not configured to work with passed parameter type");
    }
    EXPECT_THROW(alice.channel->getCustomValue("audio.anything"), logic::LogicException);
}

// Bob's lip sync for Alice is paired with the stream that plays her: the audio playing now
// was captured as long before Bob's wall clock as his engine holds her audio unplayed. Playout
// starts at its target delay: what waited before it began goes unheard.
TEST_F(AudioChannelLoop, LipSyncLearnsWhenTheAudioPlayingWasCaptured) {
    const auto video = std::make_shared<PairedVideoItem>();
    bob.channel->synchronizationCenter()->registerVideo(kAlice, video);
    bob.channel->addParticipant(kAliceSsrc, kAlice, true);
    alice.channel->startSending();
    // 25 packets are 500 ms of speech, and Bob's engine holds all of it until he listens.
    aliceTalks(25);
    // Fatal, because the item is dereferenced below.
    ASSERT_TRUE(video->audio);
    // Nothing was played yet: half a second waits.
    const std::int64_t lagBefore = time.wall() - video->audio->getPlayoutTime(0);
    EXPECT_GT(lagBefore, 400000);
    EXPECT_LE(lagBefore, 500000);
    // Two steps of 10 ms. The clock stands still while Bob listens, so the change in the lag comes
    // from his playout alone.
    bob.listen(2);
    const std::int64_t lagAfter = time.wall() - video->audio->getPlayoutTime(0);
    EXPECT_GE(lagAfter, 0);
    EXPECT_LE(lagAfter, 60000) << "the 40 ms of the target, less the 20 ms played, and a packet being played";
}

// Playout follows start, stop and an output device change; sending goes on through a capture
// device change with its statistics started over.
TEST_F(AudioChannelLoop, PlayoutAndSendingFollowTheirSwitches) {
    // Of what Bob hears as Alice talks on.
    const auto loudness = [this] {
        Samples heard;
        // Each round sends 20 ms and plays 20 ms, so the amount waiting at Bob stays level over
        // the 200 ms measured.
        for (int packet = 0; packet < 10; ++packet) {
            aliceTalks(1);
            const Samples now = bob.listen(2);
            heard.insert(heard.end(), now.begin(), now.end());
        }
        return voice::test::rms(heard, 0, heard.size());
    };
    // With false the participant is added without being played, unlike the other tests, which pass
    // true; playout has to wait for startPlayout.
    bob.channel->addParticipant(kAliceSsrc, kAlice, false);
    alice.channel->startSending();
    aliceTalks(10);
    EXPECT_LT(loudness(), 50) << "playing before startPlayout";

    bob.channel->startPlayout();
    // These 200 ms come between the switch and the measurement, so that loudness() judges the new
    // state and not the change itself.
    aliceTalks(10);
    EXPECT_GT(loudness(), 300);
    bob.channel->stopPlayout();
    aliceTalks(10);
    EXPECT_LT(loudness(), 50) << "playing after stopPlayout";
    EXPECT_EQ(bob.deviceReconfigurations.count("reconfigure"), 3);  // the participant, start, stop

    // Playout was stopped above, yet sound is heard after this call. It also does not ask for a
    // reconfiguration, so the count stays at 3.
    bob.channel->outputDeviceChanged();
    aliceTalks(10);
    EXPECT_GT(loudness(), 300) << "the restart plays";
    EXPECT_EQ(bob.deviceReconfigurations.count("reconfigure"), 3);

    // Two more seconds of speech, so that there are statistics to be cleared.
    aliceTalks(100);
    ASSERT_EQ(alice.channel->uplinkStats().size(), 1u);
    const std::size_t sentBefore = countRtp(ends.first->sent());
    alice.channel->captureDeviceChanged();
    EXPECT_TRUE(alice.channel->uplinkStats().empty());
    aliceTalks(5);
    // One packet for each of the five spoken, so none was lost or doubled by the device change.
    EXPECT_EQ(countRtp(ends.first->sent()), sentBefore + 5);
}

// The transport holds the channel's packet handler; the channel still goes when its owner
// lets go, while packets keep arriving.
TEST_F(AudioChannelLoop, ChannelGoesAwayWhileItsTransportLives) {
    bob.channel->addParticipant(kAliceSsrc, kAlice, true);
    // A weak pointer watches the channel without keeping it alive.
    const std::weak_ptr<RAudioChannel> watched = bob.channel;
    deliverToBob({kAliceSsrc}, 5);
    bob.channel.reset();
    // The transport still calls the handler it was given. These packets find no channel and must
    // neither crash nor bring it back.
    deliverToBob({kAliceSsrc}, 5);
    EXPECT_TRUE(watched.expired());
}

TEST_F(AudioChannelLoop, SpeechLevelsOfTheMicrophoneAndOfAParticipant) {
    bob.channel->addParticipant(kAliceSsrc, kAlice, true);
    bob.channel->measureSpeechActivity(true);
    alice.channel->measureSpeechActivity(true);
    alice.channel->startSending();
    // The id -1 asks for the channel's own microphone instead of a participant.
    EXPECT_EQ(alice.channel->speechLevel(-1).activity, 0) << "before anything was said";
    aliceTalks(30);
    EXPECT_GT(alice.channel->speechLevel(-1).activity, 0);
    // 60 steps of 10 ms play the 600 ms Alice has spoken. Her level at Bob is read after that,
    // once her speech has been played.
    bob.listen(60);
    EXPECT_GT(bob.channel->speechLevel(kAlice).activity, 0);
}

}  // namespace
}  // namespace tlv::media
