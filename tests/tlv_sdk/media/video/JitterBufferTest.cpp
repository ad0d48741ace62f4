#include "tlv_sdk/src/client/core/media/video/JitterBuffer.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

#include "tests/tlv_sdk/media/video/ManualClock.h"
#include "tests/tlv_sdk/media/video/VideoStreamConstants.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

namespace tlv::media::video {
namespace {

using namespace test::video_stream;

constexpr std::uint32_t kLocalSsrc = 0xC0FFEE;
constexpr std::uint32_t kTicksPerPacket = 1000;  // 11.1 ms of RTP time

class JitterBufferTest : public ::testing::Test {
protected:
    JitterBufferTest() {
        buffer_.packetOut = [this](const std::shared_ptr<Packet>& packet) { released_.push_back(packet->sequenceNumber); };
        buffer_.rtcpOut = [this](Packet& packet) { reports_.emplace_back(packet.data, packet.data + packet.size); };
        buffer_.intervalStats = [this](std::uint16_t span, std::uint32_t lost, std::uint32_t duplicates,
                                       std::uint32_t recovered) { intervals_.emplace_back(span, lost, duplicates, recovered); };
    }

    // A media packet whose RTP time follows its sequence number, also across the wrap.
    std::shared_ptr<Packet> media(std::uint16_t sequence) {
        auto packet = pool_->acquire();
        packet->reset();
        packet->reserve(Packet::kOutgoingSize);
        packet->size = 40;
        std::fill(packet->data, packet->data + packet->size, 0);
        packet->data[0] = 0x80;
        packet->data[1] = kVp8;
        packet->sequenceNumber = sequence;
        packet->rtpTimestamp = static_cast<std::uint32_t>(static_cast<std::int16_t>(sequence) * std::int32_t{kTicksPerPacket});
        packet->type = kVp8;
        return packet;
    }

    // A repair packet of the block starting at `base`.
    std::shared_ptr<Packet> repair(std::uint16_t sequence, std::uint16_t base) {
        auto packet = media(sequence);
        packet->type = kFec;
        utils::rtp::writeU16(packet->data + 14, base);
        return packet;
    }

    void push(std::initializer_list<int> sequences) {
        for (const int sequence : sequences) {
            buffer_.push(media(static_cast<std::uint16_t>(sequence)));
        }
    }

    // Ends the interval: the next push reports it.
    void endInterval(std::uint16_t next) {
        clock_.advance(2000000);
        buffer_.push(media(next));
    }

    test::ManualClock clock_;
    std::shared_ptr<ObjectPool<Packet>> pool_ = std::make_shared<ObjectPool<Packet>>();
    JitterBuffer buffer_{pool_, kLocalSsrc, kSsrc, kVp8, kFec, clock_.function()};
    std::vector<std::uint16_t> released_;
    std::vector<Bytes> reports_;
    std::vector<std::tuple<std::uint16_t, std::uint32_t, std::uint32_t, std::uint32_t>> intervals_;
};

TEST_F(JitterBufferTest, ReleasesInSequenceOrderOnceTheSpanReachesTheTarget) {
    push({10, 12, 11});
    EXPECT_TRUE(released_.empty());  // 22 ms of RTP time, below 33 ms
    push({11});  // still queued: a duplicate
    push({13});  // 33.3 ms after 10
    EXPECT_EQ(released_, std::vector<std::uint16_t>{10});
    push({16});
    EXPECT_EQ(released_, (std::vector<std::uint16_t>{10, 11, 12, 13}));
    endInterval(17);
    ASSERT_EQ(intervals_.size(), 1u);
    EXPECT_EQ(std::get<2>(intervals_[0]), 1u);
}

// Two pictures a second, one packet or two each: a whole frame that follows the last released
// packet goes at once, instead of waiting for the next frame half a second later to make up the
// target delay's span; a gap or an unfinished frame still waits.
TEST_F(JitterBufferTest, WholeFramesInSequenceGoAtOnce) {
    constexpr std::uint32_t kHalfSecond = 45000;
    const auto frame = [&](std::uint16_t sequence, std::uint32_t picture, bool last) {
        auto packet = media(sequence);
        packet->rtpTimestamp = picture * kHalfSecond;
        packet->isLastFragment = last ? 1 : 0;
        buffer_.push(packet);
    };
    struct Step {
        const char* what;
        std::uint16_t sequence;
        std::uint32_t picture;
        bool last;
        std::vector<std::uint16_t> released;
    };
    const Step steps[] = {
        {"the first frame waits for the span", 1, 0, true, {}},
        {"then both go: the second is whole and in sequence", 2, 1, true, {1, 2}},
        {"a whole frame in sequence", 3, 2, true, {1, 2, 3}},
        {"a frame behind a gap waits", 5, 3, true, {1, 2, 3}},
        {"the missing packet closes the gap", 4, 3, false, {1, 2, 3, 4, 5}},
        {"an unfinished frame waits", 6, 4, false, {1, 2, 3, 4, 5}},
        {"its last packet finishes it", 7, 4, true, {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Step& step : steps) {
        frame(step.sequence, step.picture, step.last);
        EXPECT_EQ(released_, step.released) << step.what;
    }
}

// Packets of padding alone (a sender probing the path) inside a frame, whatever their payload
// type, their padding cut off by the depacketizer or not: each fills its place in the sequence,
// so the frame goes at once when whole, and goes on with the frame's packets, in sequence
// order also when it came late, for the payload reader to see the numbers taken. None counts
// as lost.
TEST_F(JitterBufferTest, PaddingAloneHoldsItsPlaceAndGoesOnInOrder) {
    constexpr std::uint32_t kHalfSecond = 45000;
    const auto probe = [&](std::uint16_t sequence, std::uint8_t type, bool extension, std::uint8_t paddingLeft) {
        auto packet = media(sequence);
        packet->rtpTimestamp = kHalfSecond;
        packet->type = type;
        packet->data[1] = type;
        packet->size = 12;
        if (extension) {
            const Bytes block = {0xBE, 0xDE, 0x00, 0x01, 0x22, 0x00, 0x00, 0x05};
            packet->data[0] |= 0x10;
            std::copy(block.begin(), block.end(), packet->data + 12);
            packet->size += static_cast<std::uint32_t>(block.size());
        }
        if (paddingLeft != 0) {
            packet->data[0] |= 0x20;
            packet->size += paddingLeft;
            packet->data[packet->size - 1] = paddingLeft;
        }
        return packet;
    };
    struct Case {
        const char* what;
        std::uint8_t type;
        bool extension;
        std::uint8_t paddingLeft;
        int probes;
        bool lastProbeLate;
    };
    const Case cases[] = {
        {"one of the media type", kVp8, false, 0, 1, false},
        {"five in RED, with an extension block", kRed, true, 0, 5, false},
        {"twenty with their padding still there", kVp8, false, 32, 20, false},
        {"five, the last after the frame's last packet", kVp8, false, 0, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buffer_.reset();
        released_.clear();
        intervals_.clear();
        const auto frameLast = static_cast<std::uint16_t>(3 + c.probes);
        std::vector<std::shared_ptr<Packet>> arrivals;
        auto first = media(1);
        first->isLastFragment = 1;
        arrivals.push_back(first);
        auto second = media(2);
        second->rtpTimestamp = kHalfSecond;
        arrivals.push_back(second);
        for (int k = 0; k < c.probes; ++k) {
            arrivals.push_back(probe(static_cast<std::uint16_t>(3 + k), c.type, c.extension, c.paddingLeft));
        }
        auto last = media(frameLast);
        last->rtpTimestamp = kHalfSecond;
        last->isLastFragment = 1;
        arrivals.insert(c.lastProbeLate ? arrivals.end() - 1 : arrivals.end(), last);
        for (const auto& packet : arrivals) {
            buffer_.push(packet);
        }
        std::vector<std::uint16_t> expected;
        for (std::uint16_t sequence = 1; sequence <= frameLast; ++sequence) {
            expected.push_back(sequence);
        }
        EXPECT_EQ(released_, expected) << "the whole frame goes at once";
        endInterval(static_cast<std::uint16_t>(frameLast + 1));
        ASSERT_EQ(intervals_.size(), 1u);
        EXPECT_EQ(std::get<1>(intervals_[0]), 0u) << "nothing lost";
    }
}

TEST_F(JitterBufferTest, TargetDelayFollowsTheReportJitterWithinBounds) {
    EXPECT_EQ(buffer_.targetDelay(), 33000u);
    buffer_.setSmoothedReportJitter(20000);
    EXPECT_EQ(buffer_.targetDelay(), 60000u);
    buffer_.setSmoothedReportJitter(1000000);
    EXPECT_EQ(buffer_.targetDelay(), 2000000u);
    // 2970 ticks are exactly 33 ms.
    buffer_.setSmoothedReportJitter(0);
    auto first = media(1);
    auto second = media(2);
    second->rtpTimestamp = first->rtpTimestamp + 2969;
    buffer_.push(first);
    buffer_.push(second);
    EXPECT_TRUE(released_.empty());
    auto third = media(3);
    third->rtpTimestamp = first->rtpTimestamp + 2970;
    buffer_.push(third);
    EXPECT_EQ(released_, std::vector<std::uint16_t>{1});
}

// A packet far from the expected sequence, alone, is a stray: dropped, the stream goes on
// undisturbed. Stale copies re-sent 300 packets late come one after each packet of the stream.
TEST_F(JitterBufferTest, LatePacketsAndLoneFarOnesAreDroppedWithoutARestart) {
    int restarts = 0;
    buffer_.restarted = [&] { ++restarts; };
    push({96, 98, 99, 100, 101, 102, 103});
    ASSERT_EQ(released_.back(), 100);
    test::LogCapture log;
    push({97, 99});  // 97 was given up for lost, 99 is a duplicate
    EXPECT_EQ(log.count(logging::WARN, "old packet for SSRC " + std::to_string(kSsrc) + ": seqnum = 97, expected >= 101"), 1);
    EXPECT_EQ(log.count(logging::WARN, "old packet"), 1);

    push({65000, 104, 9000, 105});  // more than 256 behind 100, more than 3000 ahead of 104
    for (int sequence = 106; sequence < 400; ++sequence) {
        push({sequence, sequence - 300});
    }
    EXPECT_FALSE(log.contains(logging::WARN, "resetting jitter buffer")) << log.text();
    EXPECT_EQ(restarts, 0);
    std::vector<std::uint16_t> expected;
    for (int sequence = 98; sequence <= released_.back(); ++sequence) {
        expected.push_back(static_cast<std::uint16_t>(sequence));
    }
    EXPECT_EQ(std::vector<std::uint16_t>(released_.begin() + 1, released_.end()), expected);
    EXPECT_GT(released_.back(), 390);
}

// A sender that starts over on the same SSRC, its new numbers behind or ahead of the old ones:
// the second packet in sequence with the first far one tells of the restart. What the old
// stream left queued goes at once, and the two packets are kept.
TEST_F(JitterBufferTest, TwoFarPacketsInSequenceRestartTheBufferAndAreKept) {
    for (const int restartAt : {40000, 5000, 700}) {
        SCOPED_TRACE(restartAt);
        buffer_.reset();
        released_.clear();
        int restarts = 0;
        buffer_.restarted = [&] {
            ++restarts;
            EXPECT_EQ(released_.back(), 1005) << "the old stream's queued packets went first";
        };
        for (int sequence = 1000; sequence < 1006; ++sequence) {
            push({sequence});
        }
        test::LogCapture log;
        for (int k = 0; k < 6; ++k) {
            push({restartAt + k});
        }
        EXPECT_EQ(restarts, 1);
        EXPECT_EQ(log.count(logging::WARN, "sender restarted SSRC " + std::to_string(kSsrc) + " at seqnum = " +
                                               std::to_string(restartAt) + ": resetting jitter buffer"),
                  1);
        const std::vector<std::uint16_t> expected = {1000, 1001, 1002, 1003, 1004, 1005,
                                                     static_cast<std::uint16_t>(restartAt),
                                                     static_cast<std::uint16_t>(restartAt + 1),
                                                     static_cast<std::uint16_t>(restartAt + 2)};
        EXPECT_EQ(released_, expected);
    }
}

// A restart near the old numbers shows in the timestamps: a later time on an earlier number,
// or a time further on than the numbers and the time since account for. Numbers far from
// the expected ones (more than 100 behind where nothing is left to fill) tell it alone. The
// new stream is kept from its first packet on, so its key frame is not lost; a loss ahead and
// a pause the clock saw are no restart.
TEST_F(JitterBufferTest, RestartsNearTheOldNumbersShowInTheTimestamps) {
    constexpr std::uint16_t kOldLast = 1005;
    struct Case {
        const char* what;
        int sequenceStep;            // from the old stream's last number to the new first one
        std::uint32_t timestampStep;  // likewise for the RTP time
        std::int64_t pause;          // µs the wall clock moves between the two streams' packets
        bool restart;
    };
    const Case cases[] = {
        {"50 behind, the timeline going on", -50, kTicksPerPacket, 0, true},
        {"50 behind, a new timeline", -50, 0x6B2F1C00, 0, true},
        {"200 behind, the timeline going on", -200, kTicksPerPacket, 0, true},
        {"200 behind, the timeline of its numbers", -200, static_cast<std::uint32_t>(-200 * kTicksPerPacket), 0, true},
        {"1500 ahead, 3 s further on", 1500, 270000, 0, true},
        {"1500 ahead, a timeline stepped back", 1500, 0xC0000000, 0, true},
        {"the numbers going on, the timeline 2^31 on", 1, 0x80000000, 0, true},
        {"the numbers going on, the timeline 5 s on at once", 1, 450000, 0, true},
        {"1500 ahead, the timeline going on: a loss", 1500, kTicksPerPacket, 0, false},
        {"the numbers going on after a pause of 5 s", 1, 450000, 5000000, false},
        {"the numbers going on, the wall clock set back an hour", 1, kTicksPerPacket, -3600000000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buffer_.reset();
        released_.clear();
        int restarts = 0;
        buffer_.restarted = [&] {
            ++restarts;
            EXPECT_EQ(released_.back(), kOldLast) << "the old stream's queued packets went first";
        };
        for (int sequence = 1000; sequence <= kOldLast; ++sequence) {
            push({sequence});
        }
        clock_.advance(c.pause);
        const auto first = static_cast<std::uint16_t>(kOldLast + c.sequenceStep);
        const std::uint32_t firstTime = kOldLast * kTicksPerPacket + c.timestampStep;
        for (std::uint16_t k = 0; k < 6; ++k) {
            auto packet = media(static_cast<std::uint16_t>(first + k));
            packet->rtpTimestamp = firstTime + k * kTicksPerPacket;
            buffer_.push(packet);
        }
        EXPECT_EQ(restarts, c.restart ? 1 : 0);
        const std::vector<std::uint16_t> expected = {1000, 1001, 1002, 1003, 1004, kOldLast, first,
                                                     static_cast<std::uint16_t>(first + 1),
                                                     static_cast<std::uint16_t>(first + 2)};
        EXPECT_EQ(released_, expected);
    }
}

// More than 100 behind the newest, but still behind no released packet and with its time
// among the queued ones: a late packet, kept in its place.
TEST_F(JitterBufferTest, ALatePacketFarBehindTheNewestFillsItsGap) {
    buffer_.setSmoothedReportJitter(1000000);  // 2 s, 180 packets, stay queued
    for (int sequence = 0; sequence <= 250; ++sequence) {
        if (sequence != 120) {
            push({sequence});
        }
    }
    ASSERT_LT(released_.back(), 119);
    push({120});
    buffer_.setSmoothedReportJitter(0);
    push({251});
    ASSERT_GT(released_.back(), 121);
    EXPECT_EQ(std::count(released_.begin(), released_.end(), 120), 1);
    EXPECT_TRUE(std::is_sorted(released_.begin(), released_.end()));
}

// A packet that comes again is a duplicate whether its first copy is still queued or has
// left; one given up for lost that comes late is not. The interval figures and the extended
// report's duplicate field count the same.
TEST_F(JitterBufferTest, DuplicatesCountWhetherTheirOriginalIsQueuedOrReleased) {
    push({1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12});
    ASSERT_EQ(released_.back(), 9);
    struct Arrival {
        std::uint16_t sequence;
        const char* what;
    };
    const Arrival arrivals[] = {
        {9, "the last one released"},  {1, "the first one released"}, {5, "released after a gap"},
        {11, "still queued"},          {4, "given up for lost: late"}, {65535, "never seen: late"},
        {9, "the last one again"},
    };
    test::LogCapture log;
    for (const Arrival& arrival : arrivals) {
        push({arrival.sequence});
    }
    EXPECT_EQ(released_.back(), 9) << "nothing came that lets more go";
    EXPECT_EQ(log.count(logging::WARN, "old packet"), 2) << log.text();
    endInterval(13);
    ASSERT_EQ(intervals_.size(), 1u);
    EXPECT_EQ(std::get<2>(intervals_[0]), 5u);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(utils::rtp::readU32(reports_[0].data() + 24), 5u);

    // After a restart only what left since counts as released.
    buffer_.reset();
    push({20, 21, 22, 23, 24});
    ASSERT_EQ(released_.back(), 21);
    push({19});
    EXPECT_EQ(log.count(logging::WARN, "old packet for SSRC " + std::to_string(kSsrc) + ": seqnum = 19, expected >= 22"), 1);
}

TEST_F(JitterBufferTest, LossIsCountedModuloTheSequenceRange) {
    push({65533, 65534, 65535, 0, 3, 4, 5, 6, 7});
    endInterval(8);
    ASSERT_EQ(intervals_.size(), 1u);
    // 65535 -> 0 loses nothing, 0 -> 3 loses two; the span runs from 65533 to the last released.
    EXPECT_EQ(std::get<1>(intervals_[0]), 2u);
    EXPECT_EQ(std::get<0>(intervals_[0]), static_cast<std::uint16_t>(released_.back() - 65533));
}

TEST_F(JitterBufferTest, ExtendedReportCarriesTheIntervalFigures) {
    push({5, 6, 7, 8, 9, 9, 14});
    std::vector<int> rest;
    for (int sequence = 15; sequence <= 28; ++sequence) {
        push({sequence});
    }
    ASSERT_EQ(released_.back(), 25);  // 25 - 5 = 20, with 10..13 lost past 9
    clock_.advance(2000000);
    push({28});  // a duplicate ends the interval
    ASSERT_EQ(reports_.size(), 1u);
    const Bytes expected = {0x80, 207,  0x00, 0x06, 0x00, 0xC0, 0xFF, 0xEE, 6,    3,    0x00, 0x04, 0x5E, 0xED,
                            0x00, 0x01, 0x00, 0x05, 0x00, 0x19, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x02};
    EXPECT_EQ(reports_[0], expected);
    ASSERT_EQ(intervals_.size(), 1u);
    EXPECT_EQ(intervals_[0], std::make_tuple(std::uint16_t{20}, 4u, 2u, 0u));
}

TEST_F(JitterBufferTest, AnIntervalWithoutReleasesReportsTheEmptyRange) {
    push({1});
    endInterval(2);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(Bytes(reports_[0].begin() + 16, reports_[0].begin() + 20), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

// The loss before repair is smoothed over the intervals; it does not decide whether repair
// packets are used: the sender sends them by its own rule, and each one that arrives is used.
TEST_F(JitterBufferTest, RepairPacketsSwitchRecoveryOnWhateverTheLoss) {
    buffer_.setFecAllowed(true);
    // Packets leave three behind the newest, so an interval that ends with the push of
    // `last + 1` releases up to last - 2: each interval below spans 100 with 2 lost.
    std::uint16_t next = 1000;
    std::uint16_t last = 1102;
    for (const float loss : {1.0f, 1.5f, 1.75f}) {
        for (; next <= last; ++next) {
            if (next != last - 50 && next != last - 20) {
                push({next});
            }
        }
        clock_.advance(2000000);
        push({next++});
        ASSERT_EQ(std::get<0>(intervals_.back()), 100);
        ASSERT_EQ(std::get<1>(intervals_.back()), 2u);
        EXPECT_FLOAT_EQ(buffer_.lossPercent(), loss);
        EXPECT_FALSE(buffer_.fecActive()) << "no repair packet came";
        last = static_cast<std::uint16_t>(next - 1 + 100);
    }
    buffer_.push(repair(next, next));
    ++next;
    EXPECT_TRUE(buffer_.fecActive()) << "at " << buffer_.lossPercent() << " % loss";
    endInterval(next++);
    EXPECT_TRUE(buffer_.fecActive()) << "the interval had a repair packet";
    // An interval without repair packets: the sender stopped protecting the stream.
    endInterval(next++);
    EXPECT_FALSE(buffer_.fecActive());
    buffer_.push(repair(next, next));
    ++next;
    ASSERT_TRUE(buffer_.fecActive());
    // Disallowing FEC turns it off at once; packets stay queued.
    const std::size_t before = released_.size();
    buffer_.setFecAllowed(false);
    EXPECT_FALSE(buffer_.fecActive());
    buffer_.push(repair(next, next));
    EXPECT_FALSE(buffer_.fecActive());
    buffer_.push(media(next + 10));
    EXPECT_GT(released_.size(), before);
}

TEST_F(JitterBufferTest, BlocksPassedWhileFecIsOffAreForgotten) {
    // A stream of 4-packet blocks, each followed by its repair packet.
    std::uint16_t sequence = 0;
    for (int block = 0; block < 200; ++block) {
        const std::uint16_t base = sequence;
        for (int i = 0; i < 4; ++i) {
            buffer_.push(media(sequence++));
        }
        buffer_.push(repair(sequence++, base));
    }
    EXPECT_FALSE(buffer_.fecActive());
    EXPECT_LE(buffer_.pendingBlockCount(), 2u);
}

TEST_F(JitterBufferTest, OverflowRestartsTheBuffer) {
    buffer_.setSmoothedReportJitter(1000000);  // nothing leaves within 2 s of RTP time
    for (int sequence = 0; sequence < 1000; ++sequence) {
        auto packet = media(static_cast<std::uint16_t>(sequence));
        packet->rtpTimestamp = 0;
        buffer_.push(packet);
    }
    EXPECT_TRUE(released_.empty());
    test::LogCapture log;
    auto packet = media(1000);
    packet->rtpTimestamp = 0;
    buffer_.push(packet);
    EXPECT_TRUE(log.contains(logging::WARN, "jitter buffer overflow detected for " + std::to_string(kSsrc) +
                                                ": resetting jitter buffer"));
    EXPECT_GE(pool_->idleCount(), 500u);  // the queue went back to the pool (up to its limit)
}

}  // namespace
}  // namespace tlv::media::video
