/*
 * Takes a speaker or microphone away from a private sound server and brings it back, while logging
 * when the playout and capture callbacks ran and how loud each frame was. start() builds the
 * devices, connects the backend, chooses the device and starts both streams; only then do the
 * trips and the waits for sound or silence mean anything. Each callback adds a peak to one of two
 * FrameLogs, where a waiting test thread finds it by time and loudness. load() keeps the server's
 * module number, which takeAwayFor() needs to unload the device again.
 */
#include "tests/tlv_sdk/voice/DeviceRoundTrip.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace tlv::voice::test_devices {
namespace {

constexpr std::int16_t kLevel = 8000;
constexpr int kHeard = 1000;  // the tone's and the level's peaks are far above; silence is 0
constexpr auto kStartWait = std::chrono::seconds(30);
constexpr int kToneSeconds = 60;  // longer than any round trip

// Samples are widened to int before abs, so -32768 gives 32768, which 16 bits cannot hold. An
// empty frame has peak 0 and so counts as quiet.
int peakOf(const std::int16_t* samples, std::size_t count) {
    int peak = 0;
    for (std::size_t i = 0; i < count; ++i) {
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    }
    return peak;
}

// The threshold itself is loud: a peak of 1000 is loud, 999 is quiet.
bool loud(int peak) {
    return peak >= kHeard;
}

bool quiet(int peak) {
    return !loud(peak);
}

}  // namespace

void FrameLog::add(int peak) {
    // The time is taken under the lock, so frames_ stays in time order and the first match in a
    // search is also the earliest.
    std::lock_guard<std::mutex> guard(lock_);
    frames_.push_back({Clock::now(), peak});
    changed_.notify_all();
}

std::optional<Clock::time_point> FrameLog::waitForFrameAfter(Clock::time_point from,
                                                             const std::function<bool(int)>& holds,
                                                             Clock::duration wait) {
    std::unique_lock<std::mutex> guard(lock_);
    std::optional<Clock::time_point> found;
    // The condition is tested before any waiting, so a frame already logged is returned at once.
    // `holds` runs with the lock held and must not call back into this log. On a timeout `found`
    // stays empty.
    changed_.wait_for(guard, wait, [&] {
        const auto it = std::find_if(frames_.begin(), frames_.end(),
                                     [&](const Frame& frame) { return frame.at > from && holds(frame.peak); });
        if (it != frames_.end()) {
            found = it->at;
        }
        return found.has_value();
    });
    return found;
}

// Both ends are excluded: a frame stamped exactly `from` or `until` is not counted.
std::size_t FrameLog::countBetween(Clock::time_point from, Clock::time_point until) {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<std::size_t>(std::count_if(frames_.begin(), frames_.end(), [&](const Frame& frame) {
        return frame.at > from && frame.at < until;
    }));
}

DeviceRoundTrip::DeviceRoundTrip(bool speaker)
    : speaker_(speaker),
      daemon_({"module-null-sink sink_name=speakers rate=48000 channels=1 sink_properties=device.description=Speakers",
               "module-null-sink sink_name=wire rate=48000 channels=1 sink_properties=device.description=Wire",
               "module-null-sink sink_name=feed rate=48000 channels=1 sink_properties=device.description=Feed",
               "module-null-source source_name=quiet rate=48000 channels=1 description=Quiet"}) {}

DeviceRoundTrip::~DeviceRoundTrip() {
    // backend_ is null when only startDevices() ran or start() failed early. The streams stop
    // first because their callbacks write to played_ and captured_.
    if (backend_) {
        backend_->stopPlayout();
        backend_->stopCapture();
    }
    player_.reset();
}

std::string DeviceRoundTrip::start() {
    const std::string problem = startDevices();
    if (!problem.empty()) {
        return problem;
    }
    backend_ = PulseAudioBackend::connect();
    if (!backend_) {
        return "no connection to the sound server";
    }
    if (!chooseDevice()) {
        return "the device could not be chosen";
    }
    if (!backend_->startPlayout([this](std::int16_t* samples, std::size_t count, int, int, bool, int) {
            std::fill(samples, samples + count, kLevel);
            played_.add(kLevel);
        }) ||
        !backend_->startCapture([this](const std::int16_t* samples, std::size_t count, int, int) {
            captured_.add(peakOf(samples, count));
        })) {
        return "playout or capture did not start";
    }
    // Waits for a loud frame newer than this moment, so a trip begins with the whole path known to
    // carry sound.
    if (!soundAfter(Clock::now(), kStartWait)) {
        return "no sound from the device";
    }
    return {};
}

// The default devices carry none of the sound listened for: "speakers" does not feed "wire", and
// "quiet" is silent. A stream that falls back to the default is therefore captured as silence.
std::string DeviceRoundTrip::startDevices() {
    if (!daemon_.waitUntilListening()) {
        return daemon_.exitReport();
    }
    // The speaker's round trip captures what the headset plays.
    if (!pactl({"set-default-sink", "speakers"}) || !pactl({"set-default-source", speaker_ ? "wire.monitor" : "quiet"}) ||
        !load()) {
        return "the devices could not be set up";
    }
    if (speaker_) {
        // Silence keeps the default sink playing at a short latency, so that it asks the stream
        // that comes to it for audio at once, as a sound card in use does: an idle null sink
        // first sleeps out the long stretch it rendered ahead, up to two seconds.
        play("speakers", "/dev/zero");
    } else {
        // The file has to exist before pacat opens it. Its 60 seconds start to run with play(),
        // and after them the microphone hears nothing more.
        test::writeTone(daemon_.path("tone.raw"), 48000, kToneSeconds);
        play("feed", daemon_.path("tone.raw"));
    }
    return {};
}

// Raw files carry no header, so `file` must already be 16-bit little-endian mono at 48000 Hz.
void DeviceRoundTrip::play(const std::string& sink, const std::string& file) {
    player_ = std::make_unique<test::ChildProcess>(
        std::vector<std::string>{"pacat", "--device=" + sink, "--raw", "--format=s16le", "--rate=48000", "--channels=1",
                                 "--latency-msec=20", file},
        daemon_.path("pacat.out"));
}

std::optional<DeviceRoundTrip::Trip> DeviceRoundTrip::takeAwayFor(Clock::duration away) {
    // `gone` is stamped before the unload is requested and the sleep starts after it finished, so
    // for 100 ms away `returning` is at least 100 ms after `gone`.
    Trip trip{Clock::now(), {}, {}};
    if (!pactl({"unload-module", module_})) {
        return std::nullopt;
    }
    std::this_thread::sleep_for(away);
    trip.returning = Clock::now();
    if (!load()) {
        return std::nullopt;
    }
    trip.back = Clock::now();
    return trip;
}

// The backend selects by position, so the list is fetched anew each time: a match in third place
// selects 2.
bool DeviceRoundTrip::chooseDevice() {
    const auto devices = speaker_ ? backend_->playoutDevices() : backend_->recordingDevices();
    const auto at = std::find_if(devices.begin(), devices.end(), [this](const auto& device) {
        return device.description == (speaker_ ? "Headset" : "Microphone");
    });
    return at != devices.end() && select(static_cast<int>(at - devices.begin()));
}

bool DeviceRoundTrip::chooseDefault() {
    return select(0);
}

bool DeviceRoundTrip::select(int index) {
    return speaker_ ? backend_->selectPlayoutDevice(index) : backend_->selectRecordingDevice(index);
}

std::optional<Clock::time_point> DeviceRoundTrip::soundAfter(Clock::time_point from, Clock::duration wait) {
    return captured_.waitForFrameAfter(from, loud, wait);
}

// A frame is silent only if all its samples stay below the threshold; one loud sample makes it
// sound.
std::optional<Clock::time_point> DeviceRoundTrip::silenceAfter(Clock::time_point from, Clock::duration wait) {
    return captured_.waitForFrameAfter(from, quiet, wait);
}

std::size_t DeviceRoundTrip::otherDirectionStreams() const {
    // Playout streams are the server's inputs, capture streams its outputs.
    const std::string created = speaker_ ? "Created output" : "Created input";
    const std::string log = daemon_.log();
    // Counts over the whole log, ended streams included, and for the microphone pacat's stream
    // into "feed" is a playout stream too. Compare counts from before and after an event.
    std::size_t count = 0;
    for (std::size_t at = log.find(created); at != std::string::npos; at = log.find(created, at + 1)) {
        ++count;
    }
    return count;
}

bool DeviceRoundTrip::load() {
    const std::vector<std::string> arguments =
        speaker_ ? std::vector<std::string>{"load-module", "module-remap-sink", "sink_name=headset", "master=wire",
                                            "sink_properties=device.description=Headset"}
                 : std::vector<std::string>{"load-module", "module-remap-source", "source_name=mic",
                                            "master=feed.monitor", "source_properties=device.description=Microphone"};
    if (!pactl(arguments, &module_)) {
        return false;
    }
    // pactl prints the new module's number with a newline: "23\n" becomes "23". With nothing but
    // newlines, npos + 1 wraps to 0 and the string is emptied, which reports failure.
    module_.erase(module_.find_last_not_of('\n') + 1);
    return !module_.empty();
}

bool DeviceRoundTrip::pactl(const std::vector<std::string>& arguments, std::string* output) {
    std::vector<std::string> command = {"pactl"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    test::ChildProcess program(command, daemon_.path("pactl.out"));
    // Waiting for the exit keeps commands in order and lets the output be read complete; it is
    // handed over even when the command failed.
    const bool done = program.waitForExit() == 0;
    if (output != nullptr) {
        *output = program.output();
    }
    return done;
}

}  // namespace tlv::voice::test_devices
