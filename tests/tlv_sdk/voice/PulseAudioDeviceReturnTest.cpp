// A chosen device that goes during a call and comes back, on a PulseAudio daemon of the test's
// own: the stream the server ended with it goes on on the default while the device is away and
// is back on it once it returns, whether it was away a tenth of a second or two; the stream of
// the other direction runs on as it was.
#include "tests/tlv_sdk/voice/DeviceGap.h"
#include "tests/tlv_sdk/voice/DeviceRoundTrip.h"

#include <gtest/gtest.h>

#include <string>

namespace tlv::voice::test_devices {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 30s;

class PulseAudioDeviceReturnTest : public ::testing::TestWithParam<DeviceGap> {
protected:
    void SetUp() override {
        const std::string problem = devices.start();
        ASSERT_TRUE(problem.empty()) << problem;
    }

    DeviceRoundTrip devices{GetParam().speaker};
};

TEST_P(PulseAudioDeviceReturnTest, TheStreamGoesOnOnTheDefaultAndComesBackWithTheDevice) {
    const DeviceGap& param = GetParam();
    // Streams of the other direction the server made: none more from here on.
    const std::size_t othersBefore = devices.otherDirectionStreams();

    const std::optional<DeviceRoundTrip::Trip> trip = devices.takeAwayFor(param.away);
    ASSERT_TRUE(trip);

    // While the device is away its direction runs on the default: the playout is asked for
    // audio, the capture hears the silent default. Only until the device is loaded again: the
    // stream opened on it as it comes back makes frames too.
    if (param.away >= 900ms) {
        FrameLog& ownDirection = param.speaker ? devices.played() : devices.captured();
        EXPECT_GT(ownDirection.countBetween(trip->gone + param.away / 2, trip->returning), 0U);
    }
    EXPECT_TRUE(devices.soundAfter(trip->back, kWait)) << "no sound since the device came back";
    EXPECT_EQ(devices.otherDirectionStreams(), othersBefore);
}

INSTANTIATE_TEST_SUITE_P(Gaps, PulseAudioDeviceReturnTest,
                         ::testing::Values(DeviceGap{true, 100ms}, DeviceGap{true, 300ms}, DeviceGap{true, 900ms},
                                           DeviceGap{true, 2000ms}, DeviceGap{false, 100ms}, DeviceGap{false, 300ms},
                                           DeviceGap{false, 900ms}, DeviceGap{false, 2000ms}),
                         [](const auto& info) { return describe(info.param); });

}  // namespace
}  // namespace tlv::voice::test_devices
