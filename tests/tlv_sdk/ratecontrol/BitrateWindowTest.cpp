#include "tlv_sdk/src/common/ratecontrol/BitrateWindow.h"

#include <gtest/gtest.h>

namespace tlv::media {
namespace {

constexpr std::int64_t kWindow = 500000;

TEST(BitrateWindowTest, EmptyWindowHasNoRate) {
    BitrateWindow window(kWindow);
    EXPECT_EQ(window.rate(1000000), 0u);
}

TEST(BitrateWindowTest, RateIsTakenOverTheFullWindowLength) {
    BitrateWindow window(kWindow);
    window.add(1000, 1000000);
    // 1000 bytes in a 0.5 s window: 16000 bit/s, however short the span really was.
    EXPECT_EQ(window.rate(1000000), 16000u);
    window.add(1000, 1000010);
    EXPECT_EQ(window.rate(1000010), 32000u);
}

TEST(BitrateWindowTest, EntriesOlderThanTheWindowAreDropped) {
    BitrateWindow window(kWindow);
    window.add(1000, 1000000);
    window.add(500, 1200000);
    // Exactly one window old still counts; one microsecond more does not.
    EXPECT_EQ(window.rate(1500000), 24000u);
    EXPECT_EQ(window.rate(1500001), 8000u);
    EXPECT_EQ(window.rate(1700001), 0u);
}

TEST(BitrateWindowTest, SteadyStreamMeasuresItsRate) {
    BitrateWindow window(kWindow);
    // 400 kbit/s: a 1000-byte packet every 20 ms.
    std::int64_t now = 0;
    for (int i = 0; i < 100; ++i) {
        now = 1000000 + i * 20000;
        window.add(1000, now);
    }
    EXPECT_NEAR(static_cast<double>(window.rate(now)), 400000.0, 16000.0);
}

TEST(BitrateWindowTest, ClearForgetsEverything) {
    BitrateWindow window(kWindow);
    window.add(1000, 1000000);
    window.clear();
    EXPECT_EQ(window.rate(1000000), 0u);
    window.add(10, 1000000);
    EXPECT_EQ(window.rate(1000000), 160u);
}

}  // namespace
}  // namespace tlv::media
