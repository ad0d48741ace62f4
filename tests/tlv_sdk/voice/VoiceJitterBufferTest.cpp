// The jitter buffer and the receive stream driven frame by frame, their clocks told by the test:
// padding that holds places in the numbering, a call's start, the backlog a playout device leaves
// when it asks for nothing for a while, caught up by playing faster rather than by cutting words,
// packets held back on the way and let go together, and senders that renumber or start over.
#include "tlv_sdk/voice/core/JitterBuffer.h"
#include "tlv_sdk/voice/core/OpusCodec.h"
#include "tlv_sdk/voice/core/ReceiveStream.h"

#include "tests/tlv_sdk/voice/SpeechPieces.h"
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace tlv::voice::test {
namespace {

constexpr std::size_t kPacketSamples = 960;
constexpr std::uint16_t kFirstSequence = 65500;  // the numbering wraps along the way
constexpr std::int64_t kFrameMicros = 10000;

constexpr double kPi = 3.14159265358979323846;
// Tone bursts as a talker's syllables: 50 ms every 250 ms.
constexpr std::size_t kBurstSamples = 2400;
constexpr std::size_t kBurstEverySamples = 12000;

std::vector<Packet> encoded(const Samples& audio) {
    OpusFrameEncoder encoder(1, 32000);
    std::vector<Packet> payloads;
    for (std::size_t start = 0; start + kPacketSamples <= audio.size(); start += kPacketSamples) {
        payloads.push_back(encoder.encode(audio.data() + start));
    }
    return payloads;
}

// 20 ms Opus payloads of a tone that never pauses, so any gap shows.
std::vector<Packet> encodedTone(double seconds) {
    return encoded(sweep(seconds, 400, 800));
}

std::vector<Packet> encodedBursts(double seconds) {
    Samples audio(static_cast<std::size_t>(seconds * kRate), 0);
    for (std::size_t i = 0; i < audio.size(); ++i) {
        if (i % kBurstEverySamples < kBurstSamples) {
            audio[i] = static_cast<std::int16_t>(8000 * std::sin(2 * kPi * 1000 * static_cast<double>(i) / kRate));
        }
    }
    return encoded(audio);
}

// Where each burst heard starts and how long it lasts, in samples, by 1 ms steps; a dip of a few
// ms within a burst, where time-scaling joined two pieces, is no gap. The first and last, maybe
// cut by the ends of what was played, are left out.
std::vector<std::pair<std::size_t, std::size_t>> burstsHeard(const Samples& played) {
    constexpr std::size_t kStep = 48;
    constexpr std::size_t kLongestDip = 5 * kStep;
    std::vector<std::pair<std::size_t, std::size_t>> bursts;
    for (std::size_t start = 0; start + kStep <= played.size(); start += kStep) {
        if (rms(played, start, start + kStep) <= 1000) {
            continue;
        }
        if (bursts.empty() || start > bursts.back().first + bursts.back().second + kLongestDip) {
            bursts.emplace_back(start, 0);
        }
        bursts.back().second = start + kStep - bursts.back().first;
    }
    if (bursts.size() < 2) {
        return {};
    }
    return {bursts.begin() + 1, bursts.end() - 1};
}

// A sender's packets into a jitter buffer, and the playout that drains it 10 ms at a time; the
// playout clock moves by the frames pulled.
class BufferedPlayout {
public:
    explicit BufferedPlayout(const std::vector<Packet>& payloads) : payloads_(payloads) {}

    // The next `count` packets at once, on the numbering `skip` places on; returns how many the
    // buffer took.
    std::size_t arrive(std::size_t count, std::uint16_t skip = 0) {
        sequence_ = static_cast<std::uint16_t>(sequence_ + skip);
        std::size_t taken = 0;
        for (std::size_t i = 0; i < count; ++i, ++next_, ++sequence_) {
            const Packet& payload = payloads_.at(next_);
            taken += buffer.insert(sequence_, static_cast<std::uint32_t>(next_ * kPacketSamples), payload.data(),
                                   payload.size(), playoutMicros_)
                         ? 1
                         : 0;
        }
        return taken;
    }
    // The next packet lost on the way.
    void lose() {
        ++next_;
        ++sequence_;
    }
    // The sender says nothing for `count` packets' time, numbering on from where it stopped.
    void pause(std::size_t count) { next_ += count; }
    // `count` places in the numbering filled by padding alone, stamped as the audio before.
    void arrivePadding(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i, ++sequence_) {
            EXPECT_TRUE(buffer.insert(sequence_, static_cast<std::uint32_t>((next_ - 1) * kPacketSamples), nullptr, 0,
                                      playoutMicros_));
        }
    }
    // `stoodStillMs`: the device asked for nothing for that long before the first of the frames.
    Samples play(std::size_t frames, int stoodStillMs = 0) {
        Samples played;
        std::vector<std::int16_t> frame;
        for (std::size_t i = 0; i < frames; ++i) {
            bool concealedNow = false;
            buffer.pull(decoder_, frame, concealedNow, i == 0 ? stoodStillMs : 0);
            concealedFrames += concealedNow ? 1 : 0;
            played.insert(played.end(), frame.begin(), frame.end());
            playoutMicros_ += kFrameMicros;
        }
        return played;
    }
    // A device asking for 50 ms in one lump every 50 ms, as some sound servers ask, for `tenths`
    // tenths of a second, packets coming as it asks.
    Samples lumps(std::size_t tenths) {
        Samples played;
        for (std::size_t i = 0; i < tenths; ++i) {
            for (const std::size_t packets : {3, 2}) {
                arrive(packets);
                const Samples heard = play(5);
                played.insert(played.end(), heard.begin(), heard.end());
            }
        }
        return played;
    }
    // A packet comes as each 20 ms is played.
    Samples steady(std::size_t packets) {
        Samples played;
        for (std::size_t i = 0; i < packets; ++i) {
            arrive(1);
            const Samples heard = play(2);
            played.insert(played.end(), heard.begin(), heard.end());
        }
        return played;
    }

    JitterBuffer buffer;
    int concealedFrames = 0;

private:
    const std::vector<Packet>& payloads_;
    OpusFrameDecoder decoder_{1};
    std::size_t next_ = 0;
    std::uint16_t sequence_ = kFirstSequence;
    std::int64_t playoutMicros_ = 0;
};

class VoiceJitterBufferTest : public ::testing::Test {
protected:
    const std::vector<Packet> payloads = encodedTone(8.0);
};

// Padding alone (a sender probing the path) holds places in the numbering: the audio around it
// plays on as if it were not there, with nothing concealed for it and no delay added, however
// many probes come at once: none pushes audio out.
TEST_F(VoiceJitterBufferTest, PaddingAloneIsNoLoss) {
    for (const std::size_t probes : {20, 100, 150}) {
        SCOPED_TRACE(probes);
        BufferedPlayout playout(payloads);
        playout.steady(50);
        const int steadyMs = playout.buffer.delayMs();
        const int concealedBefore = playout.concealedFrames;
        // A probe burst between two packets, as one lump and as it trickles in.
        playout.arrivePadding(probes);
        Samples played = playout.steady(50);
        playout.arrive(1);
        playout.arrivePadding(probes / 2);
        playout.play(2);
        playout.arrivePadding(probes / 2);
        const Samples after = playout.steady(50);
        played.insert(played.end(), after.begin(), after.end());
        EXPECT_EQ(playout.concealedFrames, concealedBefore);
        EXPECT_LE(playout.buffer.delayMs(), steadyMs + 20);
        for (std::size_t start = 0; start + kFrame <= played.size(); start += kFrame) {
            ASSERT_GT(rms(played, start, start + kFrame), 1000) << "quiet at sample " << start;
        }
    }
}

// Padding is no Opus, but a payload that is no Opus either is refused.
TEST_F(VoiceJitterBufferTest, OnlyEmptyPayloadsArePadding) {
    JitterBuffer buffer;
    const std::uint8_t broken[] = {0xFF, 0xFF, 0xFF};  // a code 3 packet without its frame count
    EXPECT_FALSE(buffer.insert(1, 0, broken, sizeof(broken), 0));
    EXPECT_TRUE(buffer.insert(2, 0, nullptr, 0, 0));
    EXPECT_FALSE(buffer.insert(2, 0, nullptr, 0, 0)) << "a duplicate";
}

// The audio that came while the playout device stood still plays faster until it is caught up:
// a second's stall within 2 s of the device asking again, two seconds' within 4 s, every burst
// said meanwhile heard, none shorter than playing at 1.5 times its speed leaves it.
TEST_F(VoiceJitterBufferTest, AStalledDevicesBacklogIsCaughtUpWithoutCuttingWords) {
    const std::vector<Packet> bursts = encodedBursts(12.0);
    for (const int stallMs : {1000, 2000}) {
        SCOPED_TRACE(stallMs);
        BufferedPlayout playout(bursts);
        playout.steady(100);
        const int steadyMs = playout.buffer.delayMs();
        playout.arrive(static_cast<std::size_t>(stallMs / 20));
        Samples played = playout.play(2, stallMs);
        const Samples after = playout.steady(static_cast<std::size_t>(stallMs / 10 - 1));
        played.insert(played.end(), after.begin(), after.end());
        EXPECT_LE(playout.buffer.delayMs(), steadyMs + 40);
        const Samples later = playout.steady(100);
        played.insert(played.end(), later.begin(), later.end());
        EXPECT_NEAR(playout.buffer.delayMs(), steadyMs, 20) << "and stays there";
        EXPECT_EQ(playout.concealedFrames, 0);

        const auto heard = burstsHeard(played);
        EXPECT_GE(heard.size() + 2, played.size() / kBurstEverySamples);
        for (std::size_t i = 0; i < heard.size(); ++i) {
            ASSERT_GE(heard[i].second, kBurstSamples * 2 / 3 - 2 * 48) << "burst " << i << " cut";
            if (i > 0) {
                ASSERT_LE(heard[i].first - heard[i - 1].first, kBurstEverySamples + kFrame) << "burst " << i << " lost";
            }
        }
    }
}

// A burst the network brought, the device asking all along, plays faster only once the buffer
// has stayed above its target for a while (a dip below it meanwhile would show the burst only
// made up for late packets), and is caught up within seconds.
TEST_F(VoiceJitterBufferTest, ANetworkBurstIsCaughtUpOnceTheBufferStaysAboveItsTarget) {
    BufferedPlayout playout(payloads);
    playout.steady(50);
    const int steadyMs = playout.buffer.delayMs();
    playout.arrive(50);
    playout.steady(100);
    EXPECT_GE(playout.buffer.delayMs(), steadyMs + 80) << "not at once, as a stall's backlog";
    playout.steady(150);
    EXPECT_LE(playout.buffer.delayMs(), steadyMs + 20);
    EXPECT_EQ(playout.concealedFrames, 0);
}

// A device asking in lumps of 50 ms catches up as one asking 10 ms at a time does, and a single
// lost packet, rebuilt, leaves the delay where it was.
TEST_F(VoiceJitterBufferTest, LumpsAndASingleLossLeaveTheDelayWhereItWas) {
    const std::vector<Packet> longer = encodedTone(20.0);
    BufferedPlayout playout(longer);
    playout.lumps(20);
    const int steadyMs = playout.buffer.delayMs();
    playout.arrive(50);
    playout.play(1, 1000);
    playout.lumps(30);
    // The level settles anywhere within 10 ms of the target, as lumps of 50 ms let it.
    EXPECT_LE(playout.buffer.delayMs(), steadyMs + 30);
    const int beforeLossMs = playout.buffer.delayMs();
    playout.lose();
    playout.lumps(50);
    EXPECT_NEAR(playout.buffer.delayMs(), beforeLossMs, 20);
}

// A packet lost on a steady link is concealed in its place: playout neither stretches for the
// dip before the loss shows nor keeps the delay any other than without the loss.
TEST_F(VoiceJitterBufferTest, ALossOnASteadyLinkLeavesTheDelayUntouched) {
    BufferedPlayout reference(payloads);
    BufferedPlayout lossy(payloads);
    for (int stretch = 0; stretch < 15; ++stretch) {
        reference.steady(20);
        lossy.steady(18);
        lossy.lose();
        lossy.play(2);
        lossy.steady(1);
        ASSERT_EQ(lossy.buffer.delayMs(), reference.buffer.delayMs()) << "after loss " << stretch;
    }
    EXPECT_EQ(lossy.concealedFrames, 15) << "each loss concealed as the frame it starts is pulled";
    // Not a sample out of place: what plays after the losses is the reference, at no lag.
    const Samples referenceTail = reference.steady(25);
    std::size_t lag = 1;
    EXPECT_GT(bestCorrelation(referenceTail, lossy.steady(25), kFrame, &lag), 0.99);
    EXPECT_EQ(lag, 0U);
}

// Packets only late, the device asking on as they are awaited, play when they come: what was
// made up meanwhile adds to the delay, and none of them is refused as too late.
TEST_F(VoiceJitterBufferTest, LatePacketsPlayWhenTheyCome) {
    BufferedPlayout playout(payloads);
    playout.steady(50);
    const int steadyMs = playout.buffer.delayMs();
    playout.play(6);
    EXPECT_GT(playout.concealedFrames, 0) << "the buffer ran dry";
    EXPECT_EQ(playout.arrive(3), 3U);
    EXPECT_GE(playout.buffer.delayMs(), steadyMs + 30);
}

// Packets held back on the way and then let go together, none lost: what they carry plays when
// it comes, after what was made up while they were awaited, and is caught up by playing faster:
// no piece of the speech goes, and the delay is back near where it was within 5 s.
TEST(VoiceJitterBufferSpikeTest, ADelaySpikeLosesNoSpeech) {
    constexpr std::size_t kPieces = 100;
    const std::vector<Packet> speech = encoded(speechPieces(kPieces));
    for (const std::size_t spikeMs : {150, 300, 500, 1000}) {
        SCOPED_TRACE(spikeMs);
        BufferedPlayout playout(speech);
        Samples played = playout.steady(100);
        const int steadyMs = playout.buffer.delayMs();
        const Samples held = playout.play(spikeMs / 10);
        played.insert(played.end(), held.begin(), held.end());
        playout.arrive(spikeMs / 20);
        EXPECT_GE(playout.buffer.delayMs(), steadyMs + static_cast<int>(spikeMs) - 40) << "kept, to play late";
        const Samples after = playout.steady(250);
        played.insert(played.end(), after.begin(), after.end());
        EXPECT_NEAR(playout.buffer.delayMs(), steadyMs, 40) << "5 s after the spike";
        const Samples rest = playout.steady(speech.size() - 350 - spikeMs / 20);
        played.insert(played.end(), rest.begin(), rest.end());
        const Samples end = playout.play(100);
        played.insert(played.end(), end.begin(), end.end());
        EXPECT_EQ(piecesHeard(played, kPieces).heard, kPieces);
    }
}

// On a busy machine a packet is held up 100 ms now and then, 3.5 to 4.5 s apart: the delay holds
// still for them rather than rising at each and falling between, and a single spike, none of its
// speech lost, is caught up to within 40 ms of that delay 5 s after it, to stay there; also one
// whose held packets come at twice their pace, over a second, rather than together.
TEST(VoiceJitterBufferSpikeTest, ASpikeOnABusyMachineIsCaughtUpWithin5s) {
    constexpr std::size_t kPieces = 300;
    constexpr std::size_t kPiecesPlayed = 280;
    const std::vector<Packet> speech = encoded(speechPieces(kPieces));
    struct Spike {
        std::size_t ms;
        bool drains;
    };
    for (const Spike spike : {Spike{150, false}, Spike{300, false}, Spike{500, false}, Spike{1000, false},
                              Spike{1000, true}}) {
        const std::size_t spikeMs = spike.ms;
        SCOPED_TRACE(testing::Message() << spikeMs << (spike.drains ? " ms, draining" : " ms"));
        BufferedPlayout playout(speech);
        std::size_t sinceHiccup = 0;
        bool longGap = false;
        // A packet's time at a time, the delay as each packet comes.
        const auto busy = [&](std::size_t packets, Samples& played, std::vector<double>& delays) {
            for (std::size_t i = 0; i < packets; ++i) {
                Samples heard;
                if (++sinceHiccup >= (longGap ? 225U : 175U)) {
                    sinceHiccup = 0;
                    longGap = !longGap;
                    heard = playout.play(10);
                    playout.arrive(5);
                    i += 4;
                } else {
                    heard = playout.steady(1);
                }
                played.insert(played.end(), heard.begin(), heard.end());
                delays.push_back(playout.buffer.delayMs());
            }
        };
        Samples played;
        std::vector<double> delays;
        busy(600, played, delays);
        delays.clear();
        busy(150, played, delays);
        std::nth_element(delays.begin(), delays.begin() + static_cast<std::ptrdiff_t>(delays.size() / 2), delays.end());
        const double steadyMs = delays[delays.size() / 2];
        const Samples held = playout.play(spikeMs / 10);
        played.insert(played.end(), held.begin(), held.end());
        std::size_t sinceSpikeMs = spikeMs;
        if (spike.drains) {
            for (std::size_t i = 0; i < spikeMs / 20; ++i, sinceSpikeMs += 20) {
                playout.arrive(2);
                const Samples heard = playout.play(2);
                played.insert(played.end(), heard.begin(), heard.end());
            }
        } else {
            playout.arrive(spikeMs / 20);
        }
        busy((5000 - sinceSpikeMs) / 20, played, delays);
        delays.clear();
        busy(400, played, delays);
        const auto [lowest, highest] = std::minmax_element(delays.begin(), delays.end());
        EXPECT_GE(*lowest, steadyMs - 40) << "steady " << steadyMs;
        EXPECT_LE(*highest, steadyMs + 40) << "steady " << steadyMs;
        const Samples end = playout.play(100);
        played.insert(played.end(), end.begin(), end.end());
        EXPECT_EQ(piecesHeard(played, kPiecesPlayed).heard, kPiecesPlayed);
    }
}

// A spike that comes back every 2 s raises the target delay to hold it: from the third spike on
// none is concealed, and no piece is lost at any.
TEST(VoiceJitterBufferSpikeTest, RecurringSpikesAreAbsorbed) {
    constexpr std::size_t kPieces = 130;
    const std::vector<Packet> speech = encoded(speechPieces(kPieces));
    BufferedPlayout playout(speech);
    Samples played = playout.steady(100);
    for (int spike = 0; spike < 5; ++spike) {
        SCOPED_TRACE(spike);
        const int concealedBefore = playout.concealedFrames;
        const Samples held = playout.play(20);
        playout.arrive(10);
        const Samples after = playout.steady(90);
        played.insert(played.end(), held.begin(), held.end());
        played.insert(played.end(), after.begin(), after.end());
        if (spike >= 2) {
            EXPECT_EQ(playout.concealedFrames, concealedBefore);
        }
    }
    const Samples end = playout.play(100);
    played.insert(played.end(), end.begin(), end.end());
    EXPECT_EQ(piecesHeard(played, 120).heard, 120U);
}

// A sender that stops sending and comes back later, its timestamps gone on with its clock and
// its numbers not, starts again at the target at once: its first word is not a second late.
TEST(VoiceJitterBufferSpikeTest, ASenderThatStoppedStartsAgainAtTheTarget) {
    const std::vector<Packet> speech = encoded(speechPieces(60));
    BufferedPlayout playout(speech);
    playout.steady(100);
    const int steadyMs = playout.buffer.delayMs();
    playout.play(100);
    playout.pause(50);
    playout.arrive(1);
    playout.play(2);
    playout.arrive(1);
    EXPECT_GT(rms(playout.play(2), 0, 2 * kFrame), 1000) << "heard as its second packet comes";
    playout.steady(50);
    EXPECT_NEAR(playout.buffer.delayMs(), steadyMs, 20);
}

// A call starts at its target delay, but a word that the target cuts is heard from its start:
// 53 packets wait as the device first asks, and the last 40 ms of them begin 20 ms into a burst.
TEST(VoiceJitterBufferCallStartTest, TheFirstWordHeardIsWhole) {
    const std::vector<Packet> bursts = encodedBursts(2.0);
    BufferedPlayout playout(bursts);
    playout.arrive(53);
    const Samples played = playout.play(20);
    std::size_t onset = 0;
    while (onset < played.size() && rms(played, onset, onset + 48) <= 1000) {
        onset += 48;
    }
    std::size_t end = onset;
    while (end + 48 <= played.size() && rms(played, end, end + 48) > 1000) {
        end += 48;
    }
    EXPECT_GE(end - onset, kBurstSamples - 3 * 48) << "the first burst heard cut";
}

// The first word waits whole as the device first asks, longer than the target: it is heard from
// its start however its packets are stamped. A packet before it ends an earlier word, so only the
// hole in the timestamps tells where it starts.
struct FirstWordStamps {
    const char* name;
    std::int64_t firstPacketOverlap;  // samples: an encoder's first packet, shortened by its look-ahead
    std::size_t pausedPackets;        // the sender's pause before the word, numbers going on
    bool lossInWord;                  // its third packet lost on the way
};

void PrintTo(const FirstWordStamps& stamps, std::ostream* out) {
    *out << stamps.name;
}

class VoiceJitterBufferFirstWordTest : public ::testing::TestWithParam<FirstWordStamps> {};

TEST_P(VoiceJitterBufferFirstWordTest, IsHeardFromItsStart) {
    const FirstWordStamps& stamps = GetParam();
    constexpr std::size_t kWordPackets = 6;
    const std::vector<Packet> word = encoded(sweep(0.02 * kWordPackets + 0.02, 900, 1100));
    JitterBuffer buffer;
    std::uint16_t sequence = kFirstSequence;
    std::int64_t stamp = 0;
    if (stamps.pausedPackets > 0) {
        // The end of an earlier word, then the pause.
        ASSERT_TRUE(buffer.insert(sequence++, 0, word.back().data(), word.back().size(), 0));
        stamp = static_cast<std::int64_t>((1 + stamps.pausedPackets) * kPacketSamples);
    }
    for (std::size_t i = 0; i < kWordPackets; ++i, stamp += kPacketSamples) {
        const bool lost = stamps.lossInWord && i == 2;
        if (!lost) {
            const std::int64_t shift = i > 0 ? -stamps.firstPacketOverlap : 0;
            ASSERT_TRUE(buffer.insert(sequence, static_cast<std::uint32_t>(stamp + shift), word[i].data(), word[i].size(), 0));
        }
        ++sequence;
    }
    ASSERT_GT(buffer.delayMs(), buffer.targetMs() + 40);
    OpusFrameDecoder decoder(1);
    Samples played;
    std::vector<std::int16_t> frame;
    for (int pull = 0; pull < 20; ++pull) {
        bool concealed = false;
        buffer.pull(decoder, frame, concealed, 0);
        played.insert(played.end(), frame.begin(), frame.end());
    }
    std::size_t loud = 0;
    for (std::size_t start = 0; start + 48 <= played.size(); start += 48) {
        loud += rms(played, start, start + 48) > 1000 ? 48 : 0;
    }
    EXPECT_GE(loud, (kWordPackets - 1) * kPacketSamples) << "the first word heard cut";
}

INSTANTIATE_TEST_SUITE_P(Stamps, VoiceJitterBufferFirstWordTest,
                         ::testing::Values(FirstWordStamps{"FirstPacketShortenedByTheLookAhead", 312, 0, false},
                                           FirstWordStamps{"AfterTheSendersPause", 0, 3, false},
                                           FirstWordStamps{"WithAPacketLost", 0, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Lip sync holds audio back on purpose: the buffer grows to the hold by playing slower, a stall's
// backlog is caught up down to the hold, not through it, and a stall reported where nothing
// piled up (the device made up for it by asking faster) changes nothing at all.
TEST_F(VoiceJitterBufferTest, CatchingUpKeepsWhatLipSyncHolds) {
    for (const int holdMs : {0, 150}) {
        SCOPED_TRACE(holdMs);
        BufferedPlayout reference(payloads);
        reference.steady(50);
        reference.buffer.setLipSyncDelayMs(holdMs);
        reference.steady(50);
        const int heldMs = reference.buffer.delayMs();
        const Samples referencePlayed = reference.steady(150);

        BufferedPlayout stalled(payloads);
        stalled.steady(50);
        const int steadyMs = stalled.buffer.delayMs();
        stalled.buffer.setLipSyncDelayMs(holdMs);
        stalled.steady(50);
        EXPECT_NEAR(stalled.buffer.delayMs(), steadyMs + holdMs, 20);
        stalled.arrive(50);
        stalled.play(2, 1000);
        stalled.steady(100);
        EXPECT_LE(stalled.buffer.delayMs(), heldMs + 40);
        EXPECT_GE(stalled.buffer.delayMs(), heldMs - 20);

        BufferedPlayout caughtUp(payloads);
        caughtUp.steady(50);
        caughtUp.buffer.setLipSyncDelayMs(holdMs);
        caughtUp.steady(50);
        caughtUp.arrive(1);
        Samples played = caughtUp.play(2, 1000);
        const Samples after = caughtUp.steady(149);
        played.insert(played.end(), after.begin(), after.end());
        EXPECT_EQ(played, referencePlayed);
    }
}

// The receive stream: what the device tells of its stalls, and senders that start over.
class ReceiveStreamTest : public ::testing::Test {
protected:
    ReceiveStreamTest() { restart(); }

    void restart() {
        stream = std::make_unique<ReceiveStream>([this] { return now; });
        stream->setPayloadType(opusCodec());
    }

    Packet rtp(std::size_t index) {
        return rtp(index, static_cast<std::uint16_t>(kFirstSequence + index),
                   static_cast<std::uint32_t>(index * kPacketSamples));
    }
    Packet rtp(std::size_t index, std::uint16_t sequenceNumber, std::uint32_t timestamp) {
        const Packet& payload = payloads.at(index);
        Packet packet(12, 0);
        packet[0] = 0x80;
        packet[1] = 111;
        utils::rtp::writeU16(packet.data() + 2, sequenceNumber);
        utils::rtp::writeU32(packet.data() + 4, timestamp);
        utils::rtp::writeU32(packet.data() + 8, 0x5EED);
        packet.insert(packet.end(), payload.begin(), payload.end());
        return packet;
    }
    // Packets `from` up to `to`, `apartMicros` apart on the clock.
    void arrive(std::size_t from, std::size_t to, std::int64_t apartMicros) {
        for (std::size_t i = from; i < to; ++i) {
            const Packet packet = rtp(i);
            ASSERT_TRUE(stream->onRtp(packet.data(), packet.size()));
            now += apartMicros;
        }
    }
    // `stoodStillMs`: the device asked for nothing for that long before the first request.
    // Returns how many of the frames had sound.
    int ask(std::size_t frames, int stoodStillMs = 0) {
        std::vector<std::int16_t> frame;
        int loud = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            stream->pull(frame, false, i == 0 ? stoodStillMs : 0);
            loud += rms(frame, 0, frame.size()) > 1000 ? 1 : 0;
            played.insert(played.end(), frame.begin(), frame.end());
            now += kFrameMicros;
        }
        return loud;
    }
    // From packet `from` on, one each 20 ms while the device asks at its pace.
    void steady(std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            arrive(i, i + 1, 0);
            ask(2);
        }
    }

    std::vector<Packet> payloads = encodedTone(6.0);
    std::int64_t now = 1000000;
    std::unique_ptr<ReceiveStream> stream;
    Samples played;
};

// A call starts at its target delay: the audio that came before the device first asked, in real
// time or at once, was never heard and would only ever be late.
TEST_F(ReceiveStreamTest, ACallStartsAtItsTarget) {
    for (const std::int64_t apartMicros : {20000, 0}) {
        SCOPED_TRACE(apartMicros);
        restart();
        arrive(0, 50, apartMicros);
        EXPECT_EQ(ask(1), 1);
        EXPECT_LE(stream->delayMs(), 60);
        steady(50, 140);
        EXPECT_LE(stream->delayMs(), 60);
    }
}

// The device stands still for a second, the audio keeping on coming: caught up within about two
// seconds of its asking again.
TEST_F(ReceiveStreamTest, ADeviceStallMidCallIsCaughtUp) {
    steady(0, 50);
    const int steadyMs = stream->delayMs();
    arrive(50, 100, 20000);
    ask(2, 1000);
    // A tone without pauses: at 1.5 times its speed, 2 s play 3 s of it.
    steady(100, 210);
    EXPECT_LE(stream->delayMs(), steadyMs + 40);
}

// A sender that starts its numbering over, behind or ahead of its old numbers, its timestamps
// starting anew or going on, is heard within 100 ms of its new stream's second packet.
TEST_F(ReceiveStreamTest, ASenderThatStartsOverIsHeardAtOnce) {
    struct Case {
        const char* name;
        int jump;  // from the number expected next
        bool timestampsGoOn;
    };
    for (const Case c : {Case{"50 behind", -50, false}, Case{"101 behind", -101, false},
                         Case{"215 behind, timestamps going on", -215, true}, Case{"5000 behind", -5000, false},
                         Case{"1084 ahead", 1084, false}}) {
        SCOPED_TRACE(c.name);
        restart();
        steady(0, 50);
        // The new stream in real time; the frames from 100 ms after its second packet on.
        const auto firstNew = static_cast<std::uint16_t>(kFirstSequence + 50 + c.jump);
        int loud = 0;
        for (std::size_t k = 0; k < 20; ++k) {
            const std::size_t index = 50 + k;
            const Packet packet = rtp(index, static_cast<std::uint16_t>(firstNew + k),
                                      c.timestampsGoOn ? static_cast<std::uint32_t>(index * kPacketSamples)
                                                       : static_cast<std::uint32_t>(0x40000000 + k * kPacketSamples));
            ASSERT_TRUE(stream->onRtp(packet.data(), packet.size()));
            const int loudNow = ask(2);
            loud += k > 5 ? loudNow : 0;
        }
        EXPECT_EQ(loud, 28) << "frames with sound of 28";
    }
}

// Numbers that jump, ahead or behind, while the timestamps go on or start anew: the timestamps
// tell where the audio belongs, so no piece of speech goes, no gap opens and no delay is added.
TEST_F(ReceiveStreamTest, RenumberingLosesNothing) {
    payloads = encoded(speechPieces(60));
    for (const int jump : {2, 50, 500, 1084, 5000, -2, -50, -500, -1084, -5000}) {
        for (const bool timestampsGoOn : {true, false}) {
            SCOPED_TRACE(::testing::Message() << jump << (timestampsGoOn ? " timestamps going on" : " timestamps anew"));
            restart();
            played.clear();
            steady(0, 100);
            const int steadyMs = stream->delayMs();
            const auto firstNew = static_cast<std::uint16_t>(kFirstSequence + 100 + jump);
            for (std::size_t k = 0; k < 150; ++k) {
                const std::size_t index = 100 + k;
                const Packet packet = rtp(index, static_cast<std::uint16_t>(firstNew + k),
                                          timestampsGoOn ? static_cast<std::uint32_t>(index * kPacketSamples)
                                                         : static_cast<std::uint32_t>(0x40000000 + k * kPacketSamples));
                ASSERT_TRUE(stream->onRtp(packet.data(), packet.size()));
                ask(2);
            }
            EXPECT_LE(stream->delayMs(), steadyMs + 20);
            ask(20);
            const PiecesHeard heard = piecesHeard(played, 50);
            EXPECT_EQ(heard.heard, 50U);
            EXPECT_LE(heard.longestGapMs, 120U);
        }
    }
}

// Receiver reports count the packets really lost: not the numbers a sender skipped while its
// stream went on.
TEST_F(ReceiveStreamTest, ReceiverReportsCountOnlyRealLoss) {
    std::vector<Packet> reports;
    stream->setRtcpSender(0x5555, [&](const std::uint8_t* bytes, std::size_t length) {
        reports.emplace_back(bytes, bytes + length);
    });
    steady(0, 10);
    steady(11, 20);  // one packet lost
    const std::size_t before = reports.size();
    for (std::size_t k = 0; reports.size() == before; ++k) {
        ASSERT_LT(k, 1000000U) << "no report";
        const std::size_t index = 20 + k;
        const Packet packet = rtp(index % payloads.size(), static_cast<std::uint16_t>(kFirstSequence + 500 + index),
                                  static_cast<std::uint32_t>(index * kPacketSamples));
        ASSERT_TRUE(stream->onRtp(packet.data(), packet.size()));
        ask(2);
    }
    EXPECT_EQ(utils::rtp::readU32(reports.back().data() + 12) & 0xFFFFFF, 1U) << "cumulative lost";
}

// Receiver reports after a sender started over ahead of its old numbers tell of the new stream
// alone: the numbers skipped are no loss.
TEST_F(ReceiveStreamTest, ReceiverReportsStartOverWithTheSender) {
    std::vector<Packet> reports;
    stream->setRtcpSender(0x5555, [&](const std::uint8_t* bytes, std::size_t length) {
        reports.emplace_back(bytes, bytes + length);
    });
    steady(0, 20);
    ASSERT_TRUE(reports.empty()) << "the first report came before the restart";
    const auto firstNew = static_cast<std::uint16_t>(kFirstSequence + 20 + 1084);
    for (std::size_t k = 0; reports.empty(); ++k) {
        ASSERT_LT(k, 1000000U) << "no report";
        const Packet packet = rtp(20 + k % 200, static_cast<std::uint16_t>(firstNew + k),
                                  static_cast<std::uint32_t>(0x40000000 + k * kPacketSamples));
        ASSERT_TRUE(stream->onRtp(packet.data(), packet.size()));
        ask(2);
    }
    const Packet& report = reports.front();
    ASSERT_EQ(report.size(), 32U);
    EXPECT_EQ(report[12], 0) << "fraction lost";
    EXPECT_EQ(utils::rtp::readU32(report.data() + 12) & 0xFFFFFF, 0U) << "cumulative lost";
}

TEST_F(ReceiveStreamTest, PaddingAloneIsAPacketAnEmptyPayloadIsNot) {
    steady(0, 5);
    Packet probe = rtp(5);
    probe.resize(12);
    probe.resize(12 + 40, 0);
    probe[0] |= 0x20;
    probe.back() = 40;
    EXPECT_TRUE(stream->onRtp(probe.data(), probe.size()));
    Packet empty = rtp(6);
    empty.resize(12);
    EXPECT_FALSE(stream->onRtp(empty.data(), empty.size()));
    Packet falseCount = probe;
    falseCount.back() = 41;  // reaches into the header
    EXPECT_FALSE(stream->onRtp(falseCount.data(), falseCount.size()));
}

}  // namespace
}  // namespace tlv::voice::test
