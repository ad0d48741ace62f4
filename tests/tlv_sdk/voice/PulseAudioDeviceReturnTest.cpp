// A chosen device that goes during a call and comes back, on a PulseAudio daemon of the test's
// own: the stream the server ended with it goes on on the default while the device is away and
// is back on it once it returns, whether it was away a tenth of a second or two; the stream of
// the other direction runs on as it was.
#include "tests/tlv_sdk/voice/DeviceRoundTrip.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tlv::voice::test_devices {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 30s;

std::size_t countOf(const std::string& text, const std::string& word) {
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++count;
    }
    return count;
}

struct Case {
    bool speaker;  // else the microphone
    std::chrono::milliseconds away;
};

std::string describe(const Case& gap) {
    return std::string(gap.speaker ? "Speaker" : "Microphone") + "Away" + std::to_string(gap.away.count()) + "ms";
}

std::string nameOf(const ::testing::TestParamInfo<Case>& info) {
    return describe(info.param);
}

void PrintTo(const Case& gap, std::ostream* out) {
    *out << describe(gap);
}

class PulseAudioDeviceReturnTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const std::string problem = devices.start();
        ASSERT_TRUE(problem.empty()) << problem;
    }

    DeviceRoundTrip devices{GetParam().speaker};
};

TEST_P(PulseAudioDeviceReturnTest, TheStreamGoesOnOnTheDefaultAndComesBackWithTheDevice) {
    const Case& param = GetParam();
    // Streams of the other direction the server made: none more from here on.
    const char* const otherStreams = param.speaker ? "Created output" : "Created input";
    const std::size_t othersBefore = countOf(devices.daemon().log(), otherStreams);

    const std::optional<DeviceRoundTrip::Trip> trip = devices.takeAwayFor(param.away);
    ASSERT_TRUE(trip);

    // While the device is away its direction runs on the default: the playout is asked for
    // audio, the capture hears the silent default.
    if (param.away >= 900ms) {
        FrameLog& ownDirection = param.speaker ? devices.played() : devices.captured();
        EXPECT_GT(ownDirection.countBetween(trip->gone + param.away / 2, trip->back), 0U);
    }
    EXPECT_TRUE(devices.soundAfter(trip->back, kWait)) << "no sound since the device came back";
    EXPECT_EQ(countOf(devices.daemon().log(), otherStreams), othersBefore);
}

INSTANTIATE_TEST_SUITE_P(Gaps, PulseAudioDeviceReturnTest,
                         ::testing::Values(Case{true, 100ms}, Case{true, 300ms}, Case{true, 900ms}, Case{true, 2000ms},
                                           Case{false, 100ms}, Case{false, 300ms}, Case{false, 900ms},
                                           Case{false, 2000ms}),
                         nameOf);

}  // namespace
}  // namespace tlv::voice::test_devices
