// The device without a sound server: silence and playout requests on its own clock, nothing
// after a stop returns.
#include "tlv_sdk/voice/devices/NullAudioBackend.h"

#include "tests/tlv_sdk/support/CallCount.h"
#include "tests/tlv_sdk/support/PollUntil.h"
#include "tests/tlv_sdk/support/ThreadSwitches.h"
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace tlv::voice {
namespace {

using tlv::test::CallCount;

// Drives the device through its two streams, the thread that paces them and its volumes. Stream
// handlers only count calls and note what they saw, and the test waits on those counts, so it
// needs no fixed sleeps. The later tests count the clock thread's wake-ups and the change notices
// in the same outside-in way.
TEST(NullAudioBackend, CapturesSilenceAndTakesPlayoutUntilStopped) {
    NullAudioBackend device(std::chrono::milliseconds(1));
    EXPECT_TRUE(device.recordingDevices().empty());
    EXPECT_TRUE(device.playoutDevices().empty());
    EXPECT_FALSE(device.selectPlayoutDevice(0));

    CallCount captured;
    CallCount played;
    std::atomic<bool> silent{true};
    ASSERT_TRUE(device.startCapture([&](const std::int16_t* samples, std::size_t count, int rateHz, int) {
        for (std::size_t i = 0; i < count; ++i) {
            silent = silent && samples[i] == 0;
        }
        // Each call must bring 10 ms of audio: at 48000 Hz, 48000 / 100 = 480 samples.
        silent = silent && count == static_cast<std::size_t>(rateHz / 100);
        captured.add();
    }));
    ASSERT_TRUE(device.startPlayout([&](std::int16_t* samples, std::size_t count, int, int, bool, int) {
        std::fill(samples, samples + count, 1234);  // what the engine would play, dropped
        played.add();
    }));
    ASSERT_TRUE(captured.waitFor(5));
    ASSERT_TRUE(played.waitFor(5));
    EXPECT_TRUE(silent) << "played samples must not leak into the capture";

    device.stopCapture();
    const int afterStop = captured.count();
    // Five further playout requests give the clock time to make a stray capture call, which the
    // next check would catch; they also show that playout outlives the capture.
    ASSERT_TRUE(played.waitFor(played.count() + 5));
    EXPECT_EQ(captured.count(), afterStop);
    device.stopPlayout();
}

// A device that nothing uses costs no wake-ups; its clock runs only while a stream does.
TEST(NullAudioBackend, ItsClockSleepsWhileNoStreamRuns) {
    // The limit below is 30 / 3 = 10 wake-ups: an idle clock stays under it and a running one
    // reaches it, which leaves room for a slow machine.
    constexpr int kTicks = 30;
    NullAudioBackend device;
    std::set<pid_t> clock;
    // The thread names itself once it runs.
    ASSERT_TRUE(tlv::test::pollUntil([&] { return (clock = tlv::test::ProcessThreads().named("null audio")).size() == 1; }));
    EXPECT_LT(voice::test::wakeupsOverTicks(clock, kTicks), kTicks / 3) << "before a stream started";

    ASSERT_TRUE(device.startPlayout([](std::int16_t*, std::size_t, int, int, bool, int) {}));
    EXPECT_GE(voice::test::wakeupsOverTicks(clock, kTicks), kTicks / 3) << "while playout runs";
    device.stopPlayout();
    EXPECT_LT(voice::test::wakeupsOverTicks(clock, kTicks), kTicks / 3) << "after playout stopped";
}

TEST(NullAudioBackend, KeepsVolumesWithinTheScaleAndTellsOfEachChange) {
    NullAudioBackend device;
    int told = 0;
    device.setChangeHandler([&told] { ++told; });
    unsigned volume = 0;
    EXPECT_TRUE(device.setSpeakerVolume(17));
    EXPECT_TRUE(device.speakerVolume(volume));
    EXPECT_EQ(volume, 17u);
    // 256 is one past the top of the scale, so it is refused rather than clamped, and the
    // microphone still reads 255.
    EXPECT_FALSE(device.setMicVolume(256));
    EXPECT_TRUE(device.micVolume(volume));
    EXPECT_EQ(volume, 255u);
    EXPECT_EQ(told, 1) << "a refused volume changes nothing";
    EXPECT_EQ(device.deviceChanges(), 1u);

    device.setChangeHandler(nullptr);
    EXPECT_TRUE(device.setMicVolume(3));
    EXPECT_EQ(told, 1) << "told after the handler was taken away";
    // The count goes on without a handler: one change for the speaker, one for the microphone.
    EXPECT_EQ(device.deviceChanges(), 2u);
}

}  // namespace
}  // namespace tlv::voice
