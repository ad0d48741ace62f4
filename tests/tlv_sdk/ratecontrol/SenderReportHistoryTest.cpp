#include "tlv_sdk/src/common/ratecontrol/SenderReportHistory.h"

#include <gtest/gtest.h>

namespace tlv::media {
namespace {

constexpr std::uint32_t kSsrc = 0x1234;
constexpr std::int64_t kNtp = 1700000000000000;  // microseconds since 1970

TEST(SenderReportHistoryTest, NoReportNoSendTime) {
    SenderReportHistory history;
    EXPECT_FALSE(history.sendTimeMicros(kSsrc, 1000));
    history.add(kSsrc + 1, kNtp, 1000);
    EXPECT_FALSE(history.sendTimeMicros(kSsrc, 1000));
}

TEST(SenderReportHistoryTest, MapsTicksAfterTheReportAtNinetyKilohertz) {
    SenderReportHistory history;
    history.add(kSsrc, kNtp, 1000);
    EXPECT_EQ(history.sendTimeMicros(kSsrc, 1000), kNtp);
    EXPECT_EQ(history.sendTimeMicros(kSsrc, 1000 + 90000), kNtp + 1000000);
    EXPECT_EQ(history.sendTimeMicros(kSsrc, 1000 + 1), kNtp + 11);  // integer arithmetic truncates
    // Across the 32-bit wrap of the RTP timestamp.
    history.add(kSsrc, kNtp, 0xFFFFFFF0);
    EXPECT_EQ(history.sendTimeMicros(kSsrc, 0x10 + 90000 - 0x20), kNtp + 1000000);
}

TEST(SenderReportHistoryTest, PacketBeforeEveryReportHasNoSendTime) {
    SenderReportHistory history;
    history.add(kSsrc, kNtp, 90000);
    EXPECT_FALSE(history.sendTimeMicros(kSsrc, 89999));
}

TEST(SenderReportHistoryTest, UsesTheNewestReportNotAfterThePacket) {
    SenderReportHistory history;
    history.add(kSsrc, kNtp, 0);
    // The sender's clock drifted: the newer report maps its timestamp 5 ms later.
    history.add(kSsrc, kNtp + 1005000, 90000);
    EXPECT_EQ(history.sendTimeMicros(kSsrc, 90000 + 9000), kNtp + 1105000);
    // A late packet stamped before the newer report still maps through the older one.
    EXPECT_EQ(history.sendTimeMicros(kSsrc, 45000), kNtp + 500000);
}

TEST(SenderReportHistoryTest, KeepsOnlyTheThreeNewestReports) {
    SenderReportHistory history;
    for (std::uint32_t i = 0; i < 4; ++i) {
        history.add(kSsrc, kNtp + i * 1000000, i * 90000);
    }
    // The first report (timestamp 0) is gone: a packet stamped before the second has none.
    EXPECT_FALSE(history.sendTimeMicros(kSsrc, 45000));
    EXPECT_EQ(history.sendTimeMicros(kSsrc, 90000), kNtp + 1000000);
}

TEST(SenderReportHistoryTest, KeepsMappingLongerThanHalfTheTimestampRange) {
    SenderReportHistory history;
    // Ten hours of reports every 2 s: far more than 2^31 ticks at 90 kHz.
    std::uint32_t rtp = 12345;
    std::int64_t ntp = kNtp;
    for (int i = 0; i < 18000; ++i) {
        history.add(kSsrc, ntp, rtp);
        rtp += 180000;
        ntp += 2000000;
    }
    EXPECT_EQ(history.sendTimeMicros(kSsrc, rtp - 180000 + 900), ntp - 2000000 + 10000);
}

TEST(SenderReportHistoryTest, WallClockWithinALimitRoundsAndSkipsReportsTooFarBack) {
    SenderReportHistory history;
    EXPECT_FALSE(history.oldestRtpTimestamp(kSsrc));
    history.add(kSsrc, kNtp, 0xFFFFFFF0);
    history.add(kSsrc, kNtp + 1000000, 0xFFFFFFF0 + 90000);
    EXPECT_EQ(history.oldestRtpTimestamp(kSsrc), 0xFFFFFFF0u);
    // Across the 32-bit wrap; 5 ticks are 55.6 µs.
    EXPECT_EQ(history.wallClockMicrosWithin(kSsrc, 0xFFFFFFF0 + 5, 90000), kNtp + 56);
    EXPECT_EQ(history.wallClockMicrosWithin(kSsrc, 0xFFFFFFF0 + 90000 + 5, 90000), kNtp + 1000056);
    // Beyond the limit after the newest report, and before the oldest: none.
    EXPECT_FALSE(history.wallClockMicrosWithin(kSsrc, 0xFFFFFFF0 + 180001, 90000));
    EXPECT_FALSE(history.wallClockMicrosWithin(kSsrc, 0xFFFFFFEF, 90000));
}

TEST(SenderReportHistoryTest, ClearForgetsAllSsrcs) {
    SenderReportHistory history;
    history.add(kSsrc, kNtp, 0);
    history.clear();
    EXPECT_FALSE(history.sendTimeMicros(kSsrc, 0));
}

}  // namespace
}  // namespace tlv::media
