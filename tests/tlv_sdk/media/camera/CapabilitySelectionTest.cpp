// The capture mode a request settles on among a device's modes, in the order of attempts:
// exact size, exact size at 15 fps, smaller size, then the same at 5 fps.
#include "tlv_sdk/src/client/core/media/camera/CapabilitySelection.h"

#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <set>

namespace tlv::media {
namespace {

// One row of the table: the modes a device offers, the request, and the mode that should result.
// An empty expected value means that no mode fits.
struct SelectionCase {
    const char* what;
    std::vector<CaptureCapability> capabilities;  // index, width, height, maxFps, minFps
    CaptureMode requested;
    std::optional<CaptureMode> expected;
    // Needed where two capabilities lead to the same mode, so the mode alone cannot tell which one
    // was picked.
    int expectedIndex = -1;  // the capability applied; -1: not checked
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on failure instead
// of the raw bytes of the struct.
void PrintTo(const SelectionCase& test, std::ostream* out) { *out << test.what; }

class CapabilitySelectionTest : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(CapabilitySelectionTest, SettlesOnTheExpectedMode) {
    const SelectionCase& test = GetParam();
    int applied = -1;
    // The callback stands for applying a mode to the device. It accepts whatever it is offered, so
    // the first candidate tried wins and its index is kept.
    const auto mode = selectCaptureMode(test.capabilities, test.requested, [&](const CaptureCapability& candidate) {
        applied = candidate.index;
        return true;
    });
    // Stops the test on a mismatch, so expected can be dereferenced below whenever mode holds a
    // value.
    ASSERT_EQ(mode.has_value(), test.expected.has_value()) << test.what;
    if (mode) {
        EXPECT_EQ(mode->width, test.expected->width) << test.what;
        EXPECT_EQ(mode->height, test.expected->height) << test.what;
        EXPECT_EQ(mode->frameRate, test.expected->frameRate) << test.what;
    }
    if (test.expectedIndex >= 0) {
        EXPECT_EQ(applied, test.expectedIndex) << test.what;
    }
}

// The requested rate is a minimum, not a target: asking for 10 fps of a 25 fps mode settles on 25.
// A larger size is never a substitute, so 1920x1080 does not serve 1280x720, while of the smaller
// ones 800x600 beats 640x480 wherever it is listed. A top rate of 3 fps fails even the last round
// at 5. The case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Requests, CapabilitySelectionTest,
    ::testing::Values(
        SelectionCase{"Exact", {{0, 640, 480, 30, 1}, {1, 1280, 720, 30, 1}}, {1280, 720, 30}, CaptureMode{1280, 720, 30}},
        SelectionCase{"ExactSizeOnlyAt15Fps", {{0, 1280, 720, 15, 1}, {1, 640, 480, 30, 1}}, {1280, 720, 30},
                      CaptureMode{1280, 720, 15}},
        SelectionCase{"OnlyASmallerSize", {{0, 640, 480, 30, 1}}, {1280, 720, 30}, CaptureMode{640, 480, 30}},
        SelectionCase{"LargestSmallerSizeFirst",
                      {{0, 320, 240, 30, 1}, {1, 800, 600, 30, 1}, {2, 640, 480, 30, 1}, {3, 1920, 1080, 30, 1}},
                      {1280, 720, 30},
                      CaptureMode{800, 600, 30}},
        SelectionCase{"SettlesOnTheTopRate", {{0, 800, 600, 25, 1}}, {800, 600, 10},
                      CaptureMode{800, 600, 25}},
        SelectionCase{"FiveFpsAtTheExactSize", {{0, 1280, 720, 5, 1}}, {1280, 720, 30}, CaptureMode{1280, 720, 5}},
        SelectionCase{"FiveFpsAtASmallerSize", {{0, 640, 480, 5, 1}}, {1280, 720, 30}, CaptureMode{640, 480, 5}},
        SelectionCase{"OnlyLargerSizes", {{0, 1920, 1080, 30, 1}}, {1280, 720, 30}, std::nullopt},
        SelectionCase{"TooSlowEvenFor5Fps", {{0, 1280, 720, 3, 1}}, {1280, 720, 30}, std::nullopt},
        SelectionCase{"EqualModesLaterListedFirst",
                      {{0, 640, 480, 30, 1}, {1, 640, 480, 30, 1}},
                      {640, 480, 30},
                      CaptureMode{640, 480, 30},
                      1}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.what); });

// A refusal moves the search on to the next candidate instead of ending it. Indices 0 and 1 fit
// the size and are each offered twice, because their 30 fps also satisfies the 15 fps attempt.
// Index 2 is accepted in the smaller-size attempt, so the 5 fps round is not reached.
TEST(CapabilitySelectionRefusalTest, AModeTheDeviceRefusesIsPassedOver) {
    const std::vector<CaptureCapability> capabilities = {{0, 1280, 720, 30, 1}, {1, 1280, 720, 30, 1}, {2, 640, 480, 30, 1}};
    std::vector<int> tried;
    const auto mode = selectCaptureMode(capabilities, {1280, 720, 30}, [&](const CaptureCapability& candidate) {
        tried.push_back(candidate.index);
        return candidate.index == 2;
    });
    ASSERT_TRUE(mode.has_value());
    EXPECT_EQ(mode->width, 640);
    // Both 720p modes at 30, again at 15, then the smaller one.
    EXPECT_EQ(tried, (std::vector<int>{1, 0, 1, 0, 2}));
}

TEST(CapabilitySelectionRefusalTest, FallingBackTo5FpsIsLogged) {
    test::LogCapture log;
    // With a top rate of 5 the mode fails the attempts at 30 and 15 fps, which leaves only the
    // last round, the one that warns.
    selectCaptureMode({{0, 1280, 720, 5, 1}}, {1280, 720, 30}, [](const CaptureCapability&) { return true; });
    EXPECT_TRUE(log.contains(logging::WARN, "reducing resolution to 5fps"));
}

// Intervals are in units of 100 ns, so the rate is 10,000,000 divided by the interval: 666,666
// gives 15.00002, cut to 15, and 166,666 gives 60, capped at 30. The minimum does not drop to
// zero: 20,000,000 is half a frame per second and comes out as 1.
TEST(FrameIntervalTest, RatesOfIntervalsAreCappedAt30AndTruncated) {
    EXPECT_EQ(maxFpsOfInterval(166'666), 30);  // 60 fps device
    EXPECT_EQ(maxFpsOfInterval(333'333), 30);
    EXPECT_EQ(maxFpsOfInterval(666'666), 15);
    EXPECT_EQ(maxFpsOfInterval(400'000), 25);
    EXPECT_EQ(minFpsOfInterval(20'000'000), 1);
    EXPECT_EQ(minFpsOfInterval(2'000'000), 5);
}

}  // namespace
}  // namespace tlv::media
