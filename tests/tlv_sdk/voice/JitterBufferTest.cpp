// The jitter buffer and the receive stream driven frame by frame, their clocks told by the test:
// padding that holds places in the numbering.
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
    Samples play(std::size_t frames) {
        Samples played;
        std::vector<std::int16_t> frame;
        for (std::size_t i = 0; i < frames; ++i) {
            bool concealedNow = false;
            buffer.pull(decoder_, frame, concealedNow);
            concealedFrames += concealedNow ? 1 : 0;
            played.insert(played.end(), frame.begin(), frame.end());
            playoutMicros_ += kFrameMicros;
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

class JitterBufferTest : public ::testing::Test {
protected:
    const std::vector<Packet> payloads = encodedTone(8.0);
};

// Padding alone (a sender probing the path) holds places in the numbering: the audio around it
// plays on as if it were not there, with nothing concealed for it and no delay added.
TEST_F(JitterBufferTest, PaddingAloneIsNoLoss) {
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
TEST_F(JitterBufferTest, OnlyEmptyPayloadsArePadding) {
    JitterBuffer buffer;
    const std::uint8_t broken[] = {0xFF, 0xFF, 0xFF};  // a code 3 packet without its frame count
    EXPECT_FALSE(buffer.insert(1, 0, broken, sizeof(broken), 0));
    EXPECT_TRUE(buffer.insert(2, 0, nullptr, 0, 0));
    EXPECT_FALSE(buffer.insert(2, 0, nullptr, 0, 0)) << "a duplicate";
}

class ReceiveStreamTest : public ::testing::Test {
protected:
    ReceiveStreamTest() { restart(); }

    void restart() {
        stream = std::make_unique<ReceiveStream>();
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
    // From packet `from` on, one each 20 ms played.
    void steady(std::size_t from, std::size_t to) {
        std::vector<std::int16_t> frame;
        for (std::size_t i = from; i < to; ++i) {
            const Packet packet = rtp(i);
            ASSERT_TRUE(stream->onRtp(packet.data(), packet.size()));
            stream->pull(frame, false);
            stream->pull(frame, false);
        }
    }

    const std::vector<Packet> payloads = encodedTone(0.2);
    std::unique_ptr<ReceiveStream> stream;
};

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
