// The jitter buffer and the receive stream driven frame by frame, their clocks told by the test:
// padding that holds places in the numbering, and the backlog a playout device leaves when it
// asks for nothing for a while, told apart from the audio lip sync holds back.
#include "tlv_sdk/voice/core/JitterBuffer.h"
#include "tlv_sdk/voice/core/OpusCodec.h"
#include "tlv_sdk/voice/core/ReceiveStream.h"

#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

#include <gtest/gtest.h>

#include <memory>

namespace tlv::voice::test {
namespace {

constexpr std::size_t kPacketSamples = 960;
constexpr std::uint16_t kFirstSequence = 65500;  // the numbering wraps along the way
constexpr std::int64_t kFrameMicros = 10000;

// 20 ms Opus payloads of a tone that never pauses, so any gap shows.
std::vector<Packet> encodedTone(double seconds) {
    const Samples tone = sweep(seconds, 400, 800);
    OpusFrameEncoder encoder(1, 32000);
    std::vector<Packet> payloads;
    for (std::size_t start = 0; start + kPacketSamples <= tone.size(); start += kPacketSamples) {
        payloads.push_back(encoder.encode(tone.data() + start));
    }
    return payloads;
}

// A sender's packets into a jitter buffer, and the playout that drains it 10 ms at a time; the
// playout clock moves by the frames pulled.
class BufferedPlayout {
public:
    explicit BufferedPlayout(const std::vector<Packet>& payloads) : payloads_(payloads) {}

    // The next `count` packets at once, on the numbering `skip` places on.
    void arrive(std::size_t count, std::uint16_t skip = 0) {
        sequence_ = static_cast<std::uint16_t>(sequence_ + skip);
        for (std::size_t i = 0; i < count; ++i, ++next_, ++sequence_) {
            const Packet& payload = payloads_.at(next_);
            buffer.insert(sequence_, static_cast<std::uint32_t>(next_ * kPacketSamples), payload.data(),
                          payload.size(), playoutMicros_);
        }
    }
    // `count` places in the numbering filled by padding alone, stamped as the audio before.
    void arrivePadding(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i, ++sequence_) {
            EXPECT_TRUE(buffer.insert(sequence_, static_cast<std::uint32_t>((next_ - 1) * kPacketSamples), nullptr, 0,
                                      playoutMicros_));
        }
    }
    // `apartMs`: the real time between two pulls.
    Samples play(std::size_t frames, int apartMs = 10) {
        Samples played;
        std::vector<std::int16_t> frame;
        for (std::size_t i = 0; i < frames; ++i) {
            bool concealedNow = false;
            buffer.pull(decoder_, frame, concealedNow, apartMs);
            concealedFrames += concealedNow ? 1 : 0;
            played.insert(played.end(), frame.begin(), frame.end());
            playoutMicros_ += kFrameMicros;
        }
        return played;
    }
    // A device asking for 50 ms in one lump every 50 ms, as some sound servers ask, for `tenths`
    // tenths of a second, packets coming as it asks.
    void lumps(std::size_t tenths) {
        for (std::size_t i = 0; i < tenths; ++i) {
            for (const std::size_t packets : {3, 2}) {
                arrive(packets);
                play(1, 50);
                play(4, 0);
            }
        }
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
// plays on as if it were not there, with nothing concealed for it and no delay added.
TEST_F(VoiceJitterBufferTest, PaddingAloneIsNoLoss) {
    BufferedPlayout playout(payloads);
    playout.steady(50);
    const int steadyMs = playout.buffer.delayMs();
    const int concealedBefore = playout.concealedFrames;
    // A probe burst between two packets, as one lump and as it trickles in.
    playout.arrivePadding(20);
    Samples played = playout.steady(50);
    playout.arrive(1);
    playout.arrivePadding(10);
    playout.play(2);
    playout.arrivePadding(10);
    const Samples after = playout.steady(50);
    played.insert(played.end(), after.begin(), after.end());
    EXPECT_EQ(playout.concealedFrames, concealedBefore);
    EXPECT_LE(playout.buffer.delayMs(), steadyMs + 20);
    for (std::size_t start = 0; start + kFrame <= played.size(); start += kFrame) {
        ASSERT_GT(rms(played, start, start + kFrame), 1000) << "quiet at sample " << start;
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

// The audio that came while the playout device asked for nothing, at the start or in a stall,
// goes within a second or two of its asking again; a burst the network brought, the device
// asking all along, is shed at the buffer's own slow pace.
TEST_F(VoiceJitterBufferTest, BacklogOfAStalledDeviceIsShedWithinTwoSeconds) {
    struct Case {
        const char* name;
        bool startsLate;
        bool deviceStalled;
        int atMostAboveSteadyMs;  // after two seconds of asking again
        int atLeastAboveSteadyMs;
    };
    for (const Case c : {Case{"late first request", true, true, 40, 0},
                         Case{"stall mid-call", false, true, 40, 0},
                         Case{"network burst", false, false, 1000, 500}}) {
        SCOPED_TRACE(c.name);
        BufferedPlayout reference(payloads);
        reference.steady(50);
        const int steadyMs = reference.buffer.delayMs();

        BufferedPlayout playout(payloads);
        if (!c.startsLate) {
            playout.steady(50);
        }
        playout.arrive(50);
        if (c.deviceStalled) {
            playout.buffer.deviceStalled(1000);
        }
        const int concealedBefore = playout.concealedFrames;
        const Samples played = playout.steady(100);
        EXPECT_LE(playout.buffer.delayMs(), steadyMs + c.atMostAboveSteadyMs);
        EXPECT_GE(playout.buffer.delayMs(), steadyMs + c.atLeastAboveSteadyMs);
        // Shed a packet at a time, the sound goes on.
        EXPECT_EQ(playout.concealedFrames, concealedBefore);
        for (std::size_t start = 0; start + kPacketSamples <= played.size(); start += kFrame) {
            ASSERT_GT(rms(played, start, start + kPacketSamples), 300) << "quiet at sample " << start;
        }
    }
}

// The backlog goes as fast as real time passes, however the device asks: 50 ms in one lump every
// 50 ms, as some sound servers ask, sheds it as a device asking 10 ms at a time does; a program
// pulling faster than real time, as a test does, drops nothing beyond what it plays.
TEST_F(VoiceJitterBufferTest, BacklogGoesAsRealTimePasses) {
    BufferedPlayout stalled(payloads);
    stalled.lumps(20);
    stalled.arrive(50);
    stalled.buffer.deviceStalled(1000);
    stalled.lumps(20);
    // Such a device asks for more than the steady flow brings in one go: the target is higher.
    // Caught up, less than a packet lies above it.
    EXPECT_LT(stalled.buffer.delayMs(), stalled.buffer.targetMs() + 20);

    BufferedPlayout fast(payloads);
    fast.steady(50);
    fast.arrive(50);
    fast.buffer.deviceStalled(1000);
    const int backlogMs = fast.buffer.delayMs();
    fast.play(20, 0);
    EXPECT_EQ(fast.buffer.delayMs(), backlogMs - 200);
}

// Caught up, the buffer sits where dropping excess leaves it: a device asking in lumps dips below
// the level seen as it asks, and shed down to that level the dips go below the target.
TEST_F(VoiceJitterBufferTest, ACaughtUpBacklogEndsWhereDroppingExcessDoes) {
    const std::vector<Packet> longer = encodedTone(20.0);
    BufferedPlayout dropped(longer);
    BufferedPlayout shed(longer);
    for (BufferedPlayout* playout : {&dropped, &shed}) {
        playout->lumps(20);
        playout->arrive(50);
    }
    shed.buffer.deviceStalled(1000);
    // Long enough for dropping a packet per 200 ms to take a second of excess away.
    dropped.lumps(120);
    shed.lumps(120);
    EXPECT_EQ(shed.buffer.delayMs(), dropped.buffer.delayMs());
}

// Lip sync holds audio back on purpose: the backlog a stall leaves is shed down to the hold,
// not through it, and a stall reported where nothing piled up (the device made up for it by
// asking faster) drops nothing at all.
TEST_F(VoiceJitterBufferTest, SheddingTheBacklogKeepsWhatLipSyncHolds) {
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
        stalled.buffer.setLipSyncDelayMs(holdMs);
        stalled.steady(50);
        EXPECT_NEAR(stalled.buffer.delayMs(), heldMs, 20);
        stalled.arrive(50);
        stalled.buffer.deviceStalled(1000);
        const int concealedBefore = stalled.concealedFrames;
        stalled.steady(100);
        EXPECT_LE(stalled.buffer.delayMs(), heldMs + 40);
        EXPECT_GE(stalled.buffer.delayMs(), heldMs - 20);
        EXPECT_EQ(stalled.concealedFrames, concealedBefore) << "the hold was shed and had to be made up again";

        BufferedPlayout caughtUp(payloads);
        caughtUp.steady(50);
        caughtUp.buffer.setLipSyncDelayMs(holdMs);
        caughtUp.steady(50);
        caughtUp.buffer.deviceStalled(1000);
        EXPECT_EQ(caughtUp.steady(150), referencePlayed);
    }
}

// The receive stream finds the device's stalls on a clock of its own, as the playout clock
// stands still while the device asks for nothing.
class ReceiveStreamTest : public ::testing::Test {
protected:
    ReceiveStreamTest() { restart(); }

    void restart() {
        stream = std::make_unique<ReceiveStream>([this] { return now; });
        stream->setPayloadType(opusCodec());
    }

    Packet rtp(std::size_t index) {
        const Packet& payload = payloads.at(index);
        Packet packet(12, 0);
        packet[0] = 0x80;
        packet[1] = 111;
        utils::rtp::writeU16(packet.data() + 2, static_cast<std::uint16_t>(kFirstSequence + index));
        utils::rtp::writeU32(packet.data() + 4, static_cast<std::uint32_t>(index * kPacketSamples));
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
    // `apartMicros`: the time between two requests.
    void ask(std::size_t frames, std::int64_t apartMicros = kFrameMicros) {
        std::vector<std::int16_t> frame;
        for (std::size_t i = 0; i < frames; ++i) {
            stream->pull(frame, false);
            now += apartMicros;
        }
    }
    // From packet `from` on, one each 20 ms while the device asks at its pace.
    void steady(std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            arrive(i, i + 1, 0);
            ask(2);
        }
    }

    const std::vector<Packet> payloads = encodedTone(6.0);
    std::int64_t now = 1000000;
    std::unique_ptr<ReceiveStream> stream;
};

// A second of audio that came in real time before the device first asked is a backlog; the
// same audio come in a lump just before it asked is not (the device was not late), and plays
// from its oldest packet on, shed only at the buffer's own pace.
TEST_F(ReceiveStreamTest, AudioThatCameWhileTheDeviceWaitedIsABacklog) {
    struct Case {
        const char* name;
        std::int64_t apartMicros;
        int atMostMs;  // two seconds after the first request
        int atLeastMs;
    };
    for (const Case c : {Case{"came in real time", 20000, 100, 0}, Case{"came at once", 0, 1100, 500}}) {
        SCOPED_TRACE(c.name);
        restart();
        arrive(0, 50, c.apartMicros);
        ask(20);
        if (c.apartMicros == 0) {
            EXPECT_NEAR(stream->delayMs(), 1000 - 200, 20) << "200 ms played from the oldest on, nothing shed";
        }
        steady(50, 140);
        EXPECT_LE(stream->delayMs(), c.atMostMs);
        EXPECT_GE(stream->delayMs(), c.atLeastMs);
    }
}

// The device stalls for a second, the audio keeping on coming; the time of the stall itself
// paces no shedding, only the time the device asks again in does.
TEST_F(ReceiveStreamTest, ADeviceStallMidCallIsCaughtUp) {
    steady(0, 50);
    const int steadyMs = stream->delayMs();
    arrive(50, 100, 20000);
    const int backlogMs = stream->delayMs();
    ask(20, 0);
    EXPECT_EQ(stream->delayMs(), backlogMs - 200) << "pulled in no time, only what was played went";
    steady(100, 200);
    EXPECT_LE(stream->delayMs(), steadyMs + 40);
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
