/*
 * Drives a paced video sender on a manual clock and judges it by the packets, statistics and
 * callbacks that come out. Frames or RTCP reports go in, the worker is settled, and run moves the
 * clock on in steps so that the pacer sends. The send callback collects bytes under a mutex, and
 * takeSent and takeVolume empty that collection, so a check sees just what was sent since the last
 * one. The FEC callbacks record switches and ratios, and a switch request is answered by setting
 * FEC on the sender accordingly.
 */
#include "tlv_sdk/src/client/core/media/video/RtpSender.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

#include "tests/tlv_sdk/media/video/ManualClock.h"
#include "tests/tlv_sdk/media/video/VideoStreamConstants.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace tlv::media::video {
namespace {

using namespace test::video_stream;

constexpr std::uint32_t kHeaderRoom = 21;  // RTP header, send-time extension, RED byte
constexpr std::int64_t kTick = RtpSender::kTickMicros;
constexpr std::int64_t kHour = 3600000000;

// Marker bit and payload type share this byte, so an RTP packet with the marker set and a payload
// type from 72 to 79 would pass as RTCP here.
bool isRtcp(const Bytes& packet) { return packet[1] >= 200 && packet[1] <= 207; }
bool hasExtension(const Bytes& packet) { return (packet[0] & 0x10) != 0; }
std::uint16_t sequenceOf(const Bytes& packet) { return utils::rtp::readU16(packet.data() + 2); }
// Padding carries a VP8 descriptor without partition start and picture ID 0 after the RED byte.
bool isPadding(const Bytes& packet) {
    return hasExtension(packet) && packet.size() > 24 && packet[21] == 0xA0 && packet[22] == 0x80 && packet[23] == 0;
}
bool isRepair(const Bytes& packet) { return !isRtcp(packet) && !hasExtension(packet); }

// One report block in 32 bytes, hence the length 32 / 4 - 1 = 7. fractionLost counts in 256ths: 13
// is about 5 %, 128 is 50 %.
Bytes receiverReport(std::uint8_t fractionLost) {
    Bytes bytes = {0x81, 201, 0, 7, 1, 2, 3, 4, 0x5E, 0xED, 0x00, 0x01, fractionLost};
    bytes.resize(32, 0);
    return bytes;
}

Bytes extendedReport(std::uint16_t beginSeq, std::uint16_t endSeq, std::uint32_t lost) {
    Bytes bytes = {0x80, 207, 0, 5, 1, 2, 3, 4, 6, 0, 0, 2, 0x5E, 0xED, 0x00, 0x01};
    bytes.resize(24, 0);
    utils::rtp::writeU16(bytes.data() + 16, beginSeq);
    utils::rtp::writeU16(bytes.data() + 18, endSeq);
    utils::rtp::writeU32(bytes.data() + 20, lost);
    return bytes;
}

class RtpSenderTest : public ::testing::Test {
protected:
    RtpSenderTest() {
        sender_->setSendCallback([this](const Packet& packet) {
            std::lock_guard<std::mutex> lock(mutex_);
            sent_.emplace_back(packet.data, packet.data + packet.size);
        });
        // The sender holds this callback, so capturing a shared_ptr would make the sender keep
        // itself alive.
        sender_->setFecSwitchCallback([this, sender = std::weak_ptr<RtpSender>(sender_)](bool on) {
            switches_.push_back(on);
            // As the stream's processor answers a switch request; not while the sender goes.
            if (const auto alive = sender.lock()) {
                alive->setFecEnabled(on);
            }
        });
        sender_->setFecRatioCallback([this](float ratio) { ratios_.push_back(ratio); });
        test::settle(*worker_);
    }

    // switches_, ratios_, mutex_ and sent_ are declared after sender_ and would be destroyed
    // before it. Dropping the sender first leaves them alive for callbacks that run while it goes.
    ~RtpSenderTest() override { sender_.reset(); }

    // A VP8 packet as the serializer hands it over: header room, then descriptor and data.
    std::shared_ptr<Packet> media(std::uint32_t payloadSize, bool endsFrame, std::int64_t captureTime) {
        auto packet = pool_->acquire();
        packet->reset();
        packet->reserve(Packet::kOutgoingSize);
        packet->size = kHeaderRoom + payloadSize;
        std::fill(packet->data, packet->data + packet->size, 0x55);
        // Differs from the 0xA0 that isPadding looks for in this byte, so media is not counted as
        // padding.
        packet->data[kHeaderRoom] = 0x90;  // extended, start of partition
        packet->type = kRed;
        packet->pts = static_cast<std::uint64_t>(captureTime);
        packet->isLastFragment = endsFrame ? 1 : 0;
        return packet;
    }

    void enqueueFrame(int packets, std::uint32_t payloadSize, std::int64_t captureTime) {
        for (int i = 0; i < packets; ++i) {
            sender_->enqueue(media(payloadSize, i + 1 == packets, captureTime));
        }
        test::settle(*worker_);
    }

    void rtcp(Bytes bytes) {
        sender_->onRtcpPacket(Packet(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
        test::settle(*worker_);
        test::settle(*worker_);  // and the switch the report asked for
    }

    void run(std::int64_t micros, std::int64_t step = kTick) { test::runFor(clock_, *worker_, micros, step); }

    std::vector<Bytes> takeSent() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(sent_, {});
    }

    // Bytes of RTP packets (not RTCP) sent so far, and how many of them are padding.
    std::pair<std::size_t, int> takeVolume() {
        std::size_t bytes = 0;
        int padding = 0;
        for (const Bytes& packet : takeSent()) {
            if (!isRtcp(packet)) {
                bytes += packet.size();
                padding += isPadding(packet) ? 1 : 0;
            }
        }
        return {bytes, padding};
    }

    test::ManualClock clock_;
    std::shared_ptr<TaskWorker> worker_ = clock_.worker();
    std::shared_ptr<ObjectPool<Packet>> pool_ = std::make_shared<ObjectPool<Packet>>();
    std::shared_ptr<RtpSender> sender_ = RtpSender::create(kSsrc, kRed, kVp8, kFec, pool_, nullptr, worker_);
    std::vector<bool> switches_;  // touched on the worker only, read after settle
    std::vector<float> ratios_;

private:
    std::mutex mutex_;
    std::vector<Bytes> sent_;
};

TEST_F(RtpSenderTest, PacesToTheTargetRate) {
    sender_->setRates(1000, 0);
    // 480000 bytes at 125000 a second last 3.84 s, so the queue does not run dry within the two
    // seconds that the first rate update covers.
    enqueueFrame(400, 1179, clock_.now());  // 1200-byte packets, more than 2 s' worth
    run(2000000);
    // 1000 kbit/s for 2 s is 250000 bytes.
    EXPECT_NEAR(static_cast<double>(takeVolume().first), 250000.0, 250000.0 * 0.02);

    // Rate updates count from the first tick: the first comes a tick after 2 s, the second would
    // come a tick after 4 s, so just one has run by now.
    run(2000000);
    const RtpSender::Stats stats = sender_->getStats();
    EXPECT_EQ(stats.rateUpdates, 1);
    EXPECT_NEAR(stats.bytes.perSecond, 125000.0, 125000.0 * 0.02);
    EXPECT_NEAR(stats.mediaPackets.perSecond, 125000.0 / 1200, 3);
    EXPECT_EQ(stats.frames.count + stats.frames.perSecond, 1u);
}

TEST_F(RtpSenderTest, QueueDelayIsTheOldestPacketsAge) {
    EXPECT_EQ(sender_->getQueueDelay(), 0u);
    sender_->setRates(0, 0);
    // The age counts from the capture time, not from the enqueueing: 12400 µs reads as 12 ms.
    enqueueFrame(2, 100, clock_.now() - 12400);
    EXPECT_EQ(sender_->getQueueDelay(), 12u);
    sender_->stop();
    EXPECT_EQ(sender_->getQueueDelay(), 0u);
}

TEST_F(RtpSenderTest, PaddingFollowsTheTargetWithHysteresis) {
    sender_->setPaddingAllowed(true);
    sender_->setRates(200, 400);
    enqueueFrame(1, 100, clock_.now());
    run(100000);
    EXPECT_EQ(takeVolume().second, 0);  // 200 kbit/s does not start padding

    // The target 200 gives padding after 300 but none after 150: between the two thresholds the
    // former state holds. Padding starts somewhere above 200, at 257 at the latest, and stops
    // somewhere below 200, at 150 at the latest.
    const struct {
        std::int32_t target;
        bool padding;
    } steps[] = {{300, true}, {200, true}, {150, false}, {200, false}, {257, true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.target);
        sender_->setRates(step.target, 400);
        run(100000);
        const auto [bytes, padding] = takeVolume();
        EXPECT_EQ(padding > 0, step.padding);
        if (step.padding) {
            // Padding is bounded by the send budget: at most one packet's overshoot.
            EXPECT_LE(bytes, static_cast<std::size_t>(step.target) * 100 / 8 + 1200);
        }
    }
    sender_->setPaddingAllowed(false);
    // Padding from before the ban may still leave, so a short run is dropped before counting.
    run(10000);
    takeSent();
    run(100000);
    EXPECT_EQ(takeVolume().second, 0);
}

TEST_F(RtpSenderTest, MediaLeavesWithRedHeaderAndSendTimeOffset) {
    sender_->setRates(2000, 0);
    // Capture lies 10 ms back and the single tick adds 5 ms, which makes the 15 ms checked below.
    const std::int64_t capture = clock_.now() - 10000;
    enqueueFrame(2, 100, capture);
    run(kTick);
    std::vector<Bytes> rtp;
    for (Bytes& packet : takeSent()) {
        if (!isRtcp(packet)) {
            rtp.push_back(std::move(packet));
        }
    }
    ASSERT_EQ(rtp.size(), 2u);
    for (const Bytes& packet : rtp) {
        EXPECT_EQ(packet.size(), kHeaderRoom + 100);
        EXPECT_EQ(packet[0], 0x90);
        EXPECT_EQ(packet[1] & 0x7F, kRed);
        EXPECT_EQ(utils::rtp::readU32(packet.data() + 8), kSsrc);
        // 0xBEDE announces one-byte extension headers, followed by their length of one 32-bit
        // word; 0x22 is ID 2 with 2 + 1 = 3 bytes of data.
        EXPECT_EQ(Bytes(packet.begin() + 12, packet.begin() + 17), (Bytes{0xBE, 0xDE, 0x00, 0x01, 0x22}));
        // Sent 15 ms after capture: 1350 ticks of 90 kHz.
        EXPECT_EQ(Bytes(packet.begin() + 17, packet.begin() + 20), (Bytes{0x00, 0x05, 0x46}));
        EXPECT_EQ(packet[20], kVp8);
    }
    EXPECT_EQ(rtp[1][1] & 0x80, 0x80);  // the frame's end
    EXPECT_EQ(sequenceOf(rtp[1]), static_cast<std::uint16_t>(sequenceOf(rtp[0]) + 1));
}

TEST_F(RtpSenderTest, RepairPacketsFollowTheirBlockAsRedWithTheFecType) {
    sender_->setRates(2000, 0);
    sender_->setFecEnabled(true);
    sender_->setFecMaxDelay(0);
    enqueueFrame(3, 100, clock_.now());
    run(3 * kTick);
    std::vector<Bytes> rtp;
    for (Bytes& packet : takeSent()) {
        if (!isRtcp(packet)) {
            rtp.push_back(std::move(packet));
        }
    }
    // Burst 2 and the redundancy for no loss (26) give two repair packets for three.
    ASSERT_EQ(rtp.size(), 5u);
    EXPECT_EQ(ratios_, std::vector<float>{26.0f / 256});
    const std::uint16_t base = sequenceOf(rtp[0]);
    for (std::size_t i = 0; i < rtp.size(); ++i) {
        EXPECT_EQ(sequenceOf(rtp[i]), static_cast<std::uint16_t>(base + i));
        EXPECT_EQ(isRepair(rtp[i]), i >= 3) << i;
    }
    for (std::size_t i = 3; i < 5; ++i) {
        const Bytes& repair = rtp[i];
        EXPECT_EQ(repair[0], 0x80);
        EXPECT_EQ(repair[1], kRed);  // no marker
        EXPECT_EQ(Bytes(repair.begin() + 4, repair.begin() + 12), Bytes(rtp[0].begin() + 4, rtp[0].begin() + 12));
        EXPECT_EQ(repair[12], kFec);
        EXPECT_EQ(utils::rtp::readU16(repair.data() + 15), base);
        EXPECT_EQ(utils::rtp::readU16(repair.data() + 23), 100);      // maxLen
        EXPECT_EQ(utils::rtp::readU16(repair.data() + 25), 0x0007);   // mask
        // The top bit is the repair packet's index and the low bits hold 2 - 1 = 1, so the first
        // reads 0x01 and the second 0x81.
        EXPECT_EQ(repair[27], static_cast<std::uint8_t>(1 | ((i - 3) << 7)));  // m - 1, j
        EXPECT_EQ(repair.size(), 12u + 1 + 16 + 100);
    }
}

TEST_F(RtpSenderTest, RedundancyFollowsTheLossAverage) {
    const struct {
        std::uint8_t fractionLost;
        float ratio;
        bool tooHigh;
    } cases[] = {{0, 26.0f / 256, false}, {13, 39.0f / 256, false}, {51, 103.0f / 256, true}, {255, 103.0f / 256, true}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(static_cast<int>(entry.fractionLost));
        test::LogCapture log;
        // FEC goes off and on around each report so that the ratio is announced anew; clearing
        // after the report leaves only the announcement of the switch-on. 51 and 255 give the same
        // 103/256, so more loss no longer adds redundancy there.
        sender_->setFecEnabled(false);
        rtcp(receiverReport(entry.fractionLost));  // at the same time: replaces the average
        ratios_.clear();
        sender_->setFecEnabled(true);
        test::settle(*worker_);
        EXPECT_EQ(ratios_, std::vector<float>{entry.ratio});
        EXPECT_EQ(log.contains(logging::WARN, "loss too high for FEC: "), entry.tooHigh) << log.text();
    }
}

TEST_F(RtpSenderTest, ReportsSwitchFecOnAndOffAtTheirThresholds) {
    sender_->setFecAllowed(true);
    sender_->setRates(500, 0);
    enqueueFrame(1, 100, clock_.now());
    run(4100000, 20000);  // two rate updates after the first tick before reports may steer FEC

    rtcp(receiverReport(0));
    rtcp(extendedReport(1000, 1100, 1));  // 1 %: not enough
    rtcp(receiverReport(0));
    EXPECT_TRUE(switches_.empty());

    // Expected is the distance modulo 65536: 36 up to the wrap and 36 after it. The average
    // becomes 0.135 × 5/72 + 0.865 × 1 % = 1.8 %, enough to switch FEC on.
    clock_.advance(1000000);
    // Across the wrap: 72 expected, 5 lost; weight e^-2 brings the average to 1.8 %.
    rtcp(extendedReport(65500, 36, 5));
    rtcp(receiverReport(0));
    EXPECT_EQ(switches_, std::vector<bool>{true});
    EXPECT_EQ(ratios_, std::vector<float>{26.0f / 256});

    // A new report weighs more the longer the gap before it: e^-2 after 1 s, e^-0.2 after 10 s. So
    // 13/256 brings in 0.135 × 5.1 % = 0.69 %, and 128/256 brings in 0.82 × 50 % = 41 %.
    clock_.advance(1000000);
    rtcp(receiverReport(13));  // weight e^-2: an average of 0.69 % keeps the redundancy
    EXPECT_EQ(ratios_.size(), 1u);
    clock_.advance(10000000);
    test::LogCapture log;
    rtcp(receiverReport(128));  // weight e^-0.2: about 41 %
    EXPECT_EQ(ratios_, (std::vector<float>{26.0f / 256, 103.0f / 256}));
    EXPECT_TRUE(log.contains(logging::WARN, "loss too high for FEC: "));

    // After such long gaps a report without loss almost replaces the average. The loop ends at the
    // second switch and allows three reports to reach it.
    for (int i = 0; i < 3 && switches_.size() < 2; ++i) {
        clock_.advance(100000000);
        rtcp(receiverReport(0));
    }
    EXPECT_EQ(switches_, (std::vector<bool>{true, false}));
    EXPECT_EQ(ratios_.back(), 0.0f);
}

TEST_F(RtpSenderTest, ReportsDoNotSteerFecUntilAllowedAndRatesSettled) {
    // Half the packets lost is far above the loss that switches FEC on in the test before, so a
    // missing switch here cannot be put down to too little loss.
    rtcp(extendedReport(0, 100, 50));
    sender_->setFecAllowed(true);
    rtcp(receiverReport(0));  // no rate updates yet
    EXPECT_TRUE(switches_.empty());
    // Withdrawing the permission requests FEC off even though it was never switched on.
    sender_->setFecAllowed(false);
    test::settle(*worker_);
    EXPECT_EQ(switches_, std::vector<bool>{false});
}

TEST_F(RtpSenderTest, StopClearsAndTheNextPacketRestartsPacing) {
    sender_->setRates(1000, 0);
    enqueueFrame(3, 100, clock_.now());
    run(kTick);
    EXPECT_EQ(sender_->getStats().mediaPackets.count, 3u);
    sender_->stop();
    EXPECT_EQ(sender_->getStats().mediaPackets.count, 0u);
    takeSent();
    run(10 * kTick);
    EXPECT_TRUE(takeSent().empty());

    enqueueFrame(1, 100, clock_.now());
    // A tick of 5 ms at 1000 kbit/s allows 625 bytes, so a packet of 121 bytes leaves on the first
    // one.
    run(kTick);
    EXPECT_EQ(takeVolume().first, kHeaderRoom + 100);
}

// The system time set back or forward an hour while packets wait for the pacer.
class RtpSenderWallClockStep : public RtpSenderTest, public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(RtpSenderWallClockStep, PacingAndRatesCarryOnUnchanged) {
    sender_->setRates(1000, 0);
    enqueueFrame(600, 1179, clock_.now());  // 1200-byte packets, more than 4 s' worth
    run(2000000 + kTick);  // the first rate update
    takeSent();
    clock_.stepWall(GetParam());
    run(100000);
    // 1000 kbit/s for 100 ms is 12500 bytes, give or take a packet: no burst, no pause.
    EXPECT_NEAR(static_cast<double>(takeVolume().first), 12500.0, 1200.0);

    // With the 100 ms above this makes 2 s since the first update, so the second falls on the last
    // tick and its stamp equals the present time. Its interval contains the step: a rate taken
    // over wall time would be off by an hour.
    run(1900000);
    const RtpSender::Stats stats = sender_->getStats();
    EXPECT_EQ(stats.rateUpdates, 2);
    EXPECT_NEAR(stats.bytes.perSecond, 125000.0, 125000.0 * 0.02);
    EXPECT_EQ(stats.lastRateUpdate, clock_.now()) << "stamped by the wall clock";
}

INSTANTIATE_TEST_SUITE_P(BackAndForward, RtpSenderWallClockStep, ::testing::Values(-kHour, kHour));

}  // namespace
}  // namespace tlv::media::video
