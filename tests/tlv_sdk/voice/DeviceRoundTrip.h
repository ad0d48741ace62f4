// A call's devices on a PulseAudio daemon of their own, where the chosen speaker or microphone
// goes and comes back. The speaker: a headset passing what it plays on to a sink ("wire") whose
// monitor the capture hears, beside the default sink, which plays silence at a short latency;
// the microphone: one hearing a tone played into a sink ("feed") at a short latency, so that it
// hears it at once, beside a silent default source. Going and coming back unloads and loads the
// device's module.
#pragma once

#include "tests/tlv_sdk/support/ChildProcess.h"
#include "tests/tlv_sdk/support/PulseAudioDaemon.h"
#include "tlv_sdk/voice/devices/PulseAudioBackend.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tlv::voice::test_devices {

using Clock = std::chrono::steady_clock;

// Frames as they came: when, and how loud.
class FrameLog {
public:
    void add(int peak);
    // The first frame after `from` for which `holds`; none when none came within `wait`.
    std::optional<Clock::time_point> waitForFrameAfter(Clock::time_point from, const std::function<bool(int)>& holds,
                                                       Clock::duration wait);
    std::size_t countBetween(Clock::time_point from, Clock::time_point until);

private:
    struct Frame {
        Clock::time_point at;
        int peak;
    };
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Frame> frames_;
};

class DeviceRoundTrip {
public:
    // The speaker's round trip, or the microphone's.
    explicit DeviceRoundTrip(bool speaker);
    ~DeviceRoundTrip();
    DeviceRoundTrip(const DeviceRoundTrip&) = delete;
    DeviceRoundTrip& operator=(const DeviceRoundTrip&) = delete;

    // The daemon with the device, the backend with it chosen, playout and capture running.
    // Empty when all went well, else what did not.
    std::string start();
    // The daemon with the device alone, for another to choose it and to feed captured() with
    // what it captures. Empty when all went well, else what did not.
    std::string startDevices();
    // Unloads the device, waits `away`, loads it again; when it went, when loading it began
    // (the server had not got it back before) and when it was back.
    struct Trip {
        Clock::time_point gone;
        Clock::time_point returning;
        Clock::time_point back;
    };
    std::optional<Trip> takeAwayFor(Clock::duration away);
    // Chooses the device (again); false when it is not listed or the backend refused.
    bool chooseDevice();
    bool chooseDefault();
    // The first frame the capture heard the device's sound in after `from`.
    std::optional<Clock::time_point> soundAfter(Clock::time_point from, Clock::duration wait);
    // The first frame the capture heard nothing of it in after `from`.
    std::optional<Clock::time_point> silenceAfter(Clock::time_point from, Clock::duration wait);
    // How many streams of the other direction the daemon made so far.
    std::size_t otherDirectionStreams() const;

    PulseAudioBackend& backend() { return *backend_; }
    test::PulseAudioDaemon& daemon() { return daemon_; }
    FrameLog& played() { return played_; }
    FrameLog& captured() { return captured_; }

private:
    bool select(int index);
    // Plays `file` into `sink` at a short latency until this goes.
    void play(const std::string& sink, const std::string& file);
    bool load();
    bool pactl(const std::vector<std::string>& arguments, std::string* output = nullptr);

    const bool speaker_;
    test::PulseAudioDaemon daemon_;
    std::string module_;
    std::unique_ptr<test::ChildProcess> player_;
    FrameLog played_;
    FrameLog captured_;
    std::unique_ptr<PulseAudioBackend> backend_;
};

}  // namespace tlv::voice::test_devices
