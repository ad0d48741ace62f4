// A speaker or microphone chosen through the engine's device controller goes during a call and
// comes back, on a PulseAudio daemon of the test's own, with the controller's production timings:
// its sound is back on it after gaps shorter and longer than the controller's look at the
// devices, the controller answers it as chosen again, and the other direction runs on as it was.
#include "tests/tlv_sdk/media/devices/ControllerDeviceRoundTrip.h"

#include "tests/tlv_sdk/support/PollUntil.h"
#include "tests/tlv_sdk/voice/DeviceGap.h"

#include <gtest/gtest.h>

#include <string>

namespace tlv::test {
namespace {

using namespace std::chrono_literals;
using voice::test_devices::DeviceGap;

// For a failure only: sound comes back within a fraction of a second.
constexpr auto kWait = 20s;

class ChosenDeviceReturnTest : public ::testing::TestWithParam<DeviceGap> {
protected:
    void SetUp() override {
        const std::string problem = call.start();
        ASSERT_TRUE(problem.empty()) << problem;
    }

    ControllerDeviceRoundTrip call{GetParam().speaker};
};

TEST_P(ChosenDeviceReturnTest, TheChosenDeviceHasItsSoundBackAndStaysChosen) {
    const DeviceGap& param = GetParam();
    voice::test_devices::DeviceRoundTrip& devices = call.devices();
    const std::size_t othersBefore = devices.otherDirectionStreams();

    const auto trip = devices.takeAwayFor(param.away);
    ASSERT_TRUE(trip);

    EXPECT_TRUE(devices.soundAfter(trip->back, kWait)) << "no sound since the device came back";
    EXPECT_TRUE(pollUntil([&] { return call.answersTheDevice(); })) << "the controller answers another device";
    EXPECT_EQ(devices.otherDirectionStreams(), othersBefore);
}

// Shorter and longer than the controller's look after the sound server told of a change.
INSTANTIATE_TEST_SUITE_P(Gaps, ChosenDeviceReturnTest,
                         ::testing::Values(DeviceGap{true, 100ms}, DeviceGap{true, 600ms}, DeviceGap{true, 1500ms},
                                           DeviceGap{true, 3000ms}, DeviceGap{false, 100ms}, DeviceGap{false, 600ms},
                                           DeviceGap{false, 1500ms}, DeviceGap{false, 3000ms}),
                         [](const auto& info) { return describe(info.param); });

}  // namespace
}  // namespace tlv::test
