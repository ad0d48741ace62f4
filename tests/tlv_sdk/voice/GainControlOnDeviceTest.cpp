// Gain control moves the microphone's volume from the engine's thread while the device's own
// thread asks the engine for playout. A sound server completes a volume change on that same
// thread, so the engine must not hold what playout needs while it waits for the change.
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"
#include "tlv_sdk/voice/AudioDeviceBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tlv::voice::test {
namespace {

using namespace std::chrono_literals;

// Long enough that only a stalled engine makes a change wait this long.
constexpr auto kChangeLimit = 10s;

// A device whose volume changes complete on its own thread once that thread has played a frame
// out of the engine, as a sound server's client thread does its operations between callbacks.
class ServerThreadDevice : public AudioDeviceBackend {
public:
    ServerThreadDevice() : thread_([this] { run(); }) {}
    ~ServerThreadDevice() override {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    std::vector<Device> recordingDevices() override { return {{"microphone", "microphone"}}; }
    std::vector<Device> playoutDevices() override { return {{"speaker", "speaker"}}; }
    bool selectRecordingDevice(int) override { return true; }
    bool selectPlayoutDevice(int) override { return true; }

    bool setMicVolume(unsigned volume) override {
        std::unique_lock<std::mutex> guard(lock_);
        const int ticket = ++requested_;
        changed_.notify_all();
        if (!changed_.wait_for(guard, kChangeLimit, [&] { return completed_ >= ticket; })) {
            stalled_ = true;
            return false;
        }
        micVolume_ = volume;
        return true;
    }
    bool micVolume(unsigned& volume) override {
        std::lock_guard<std::mutex> guard(lock_);
        volume = micVolume_;
        return true;
    }
    bool setSpeakerVolume(unsigned) override { return true; }
    bool speakerVolume(unsigned& volume) override {
        volume = 255;
        return true;
    }
    std::uint64_t deviceChanges() override { return 0; }
    // Its devices never change.
    void setChangeHandler(ChangeHandler) override {}

    bool startCapture(CaptureHandler handler) override {
        std::lock_guard<std::mutex> guard(lock_);
        capture_ = std::move(handler);
        return true;
    }
    void stopCapture() override {
        std::lock_guard<std::mutex> guard(lock_);
        capture_ = nullptr;
    }
    bool startPlayout(PlayoutHandler handler) override {
        std::lock_guard<std::mutex> guard(lock_);
        playout_ = std::move(handler);
        return true;
    }
    // Returns once no frame is being played.
    void stopPlayout() override {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [&] { return !inPlayout_; });
        playout_ = nullptr;
    }

    // One 10 ms frame from the microphone, delivered from the calling thread.
    void capture(const Samples& frame) {
        CaptureHandler handler;
        {
            std::lock_guard<std::mutex> guard(lock_);
            handler = capture_;
        }
        ASSERT_TRUE(handler) << "the engine captures";
        handler(frame.data(), frame.size(), kRate, 0);
    }
    // Volume changes asked for, done or not.
    int changesAsked() {
        std::lock_guard<std::mutex> guard(lock_);
        return requested_;
    }
    bool stalled() {
        std::lock_guard<std::mutex> guard(lock_);
        return stalled_;
    }

private:
    void run() {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            changed_.wait(guard, [&] { return stopping_ || completed_ < requested_; });
            if (stopping_) {
                return;
            }
            const int ticket = requested_;
            inPlayout_ = playout_ != nullptr;
            if (inPlayout_) {
                const PlayoutHandler play = playout_;
                guard.unlock();
                Samples frame(kFrame, 0);
                play(frame.data(), frame.size(), kRate, 0, false, 0);
                guard.lock();
                inPlayout_ = false;
            }
            completed_ = ticket;
            changed_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    CaptureHandler capture_;
    PlayoutHandler playout_;
    unsigned micVolume_ = 255;
    int requested_ = 0;
    int completed_ = 0;
    bool inPlayout_ = false;
    bool stalled_ = false;
    bool stopping_ = false;
    std::thread thread_;  // last: runs on the members above
};

TEST(GainControlOnDevice, MovesTheMicrophoneVolumeWhileTheDevicePlaysOut) {
    ServerThreadDevice device;
    RecordingTransport transport;  // outlives the engine that sends through it
    VoiceEngineFixture voice(&device);
    ASSERT_EQ(voice.processing->SetAgcStatus(true, kAgcAdaptiveAnalog), 0);
    voice.createSender(transport, 1);
    voice.createReceiver();
    // A quiet voice at half volume: gain control turns the microphone up.
    ASSERT_EQ(voice.volume->SetMicVolume(128), 0);
    Samples loud = speechLike(10.0);
    for (auto& sample : loud) {
        sample = static_cast<std::int16_t>(sample / 20);
    }
    const int asked = device.changesAsked();
    std::size_t frames = 0;
    for (; device.changesAsked() == asked && (frames + 2) * kFrame <= loud.size(); frames += 2) {
        for (std::size_t i = frames; i < frames + 2; ++i) {
            device.capture(Samples(loud.begin() + static_cast<std::ptrdiff_t>(i * kFrame),
                                   loud.begin() + static_cast<std::ptrdiff_t>((i + 1) * kFrame)));
        }
        // One packet per 20 ms: the engine has processed what was captured so far.
        ASSERT_TRUE(transport.waitForPackets(frames / 2 + 1));
    }
    ASSERT_GT(device.changesAsked(), asked) << "gain control moved the volume within " << frames * 10 << " ms";
    // The change is done before the engine goes on: the next frame's packet shows it went on.
    device.capture(Samples(kFrame, 0));
    device.capture(Samples(kFrame, 0));
    ASSERT_TRUE(transport.waitForPackets(frames / 2 + 1));
    EXPECT_FALSE(device.stalled()) << "the volume change waited for a playout the engine held up";
}

}  // namespace
}  // namespace tlv::voice::test
