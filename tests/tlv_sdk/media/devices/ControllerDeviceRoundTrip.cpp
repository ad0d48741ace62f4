/*
 * Runs a call's tone through one device of a private sound daemon and turns what the engine
 * captures into one peak for each 10 ms, from which the sound is judged. start() builds the parts
 * in the order they depend on each other and returns at the first problem, leaving the destructor
 * to take down whatever exists. Once created, the controller is used only on the logic_ thread,
 * through runOn, while the pipe is read on a thread of its own.
 */
#include "tests/tlv_sdk/media/devices/ControllerDeviceRoundTrip.h"

#include "tests/tlv_sdk/support/RunOn.h"
#include "tlv_sdk/src/client/core/media/audio/WebRtcFactory.h"
#include "tlv_sdk/src/common/StratelException.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace tlv::test {
namespace {

using media::AudioEventNotification;

using voice::test_devices::Clock;

constexpr auto kStartWait = std::chrono::seconds(30);
constexpr int kToneSeconds = 60;   // longer than any round trip
constexpr std::size_t kDumpFrame = 160;  // 10 ms of the dump's 16 kHz
// Bounds how long the reader waits before it looks at stopReading_ again, and so how long the
// destructor waits for it.
constexpr int kReadPollMs = 50;

}  // namespace

ControllerDeviceRoundTrip::ControllerDeviceRoundTrip(bool speaker) : speaker_(speaker), devices_(speaker) {}

// Takes down in the reverse of the order of use: the call, the dump, the reader, the controller,
// its thread, and last the engine they all worked on. The reader must be joined before the members
// go, as it writes to devices_.
ControllerDeviceRoundTrip::~ControllerDeviceRoundTrip() {
    call_.reset();
    // start() may have returned before there was an engine, and likewise before there was a reader
    // to join.
    if (engine_) {
        engine_->getVoEFile()->StopRecordingMicrophone();
    }
    stopReading_ = true;
    if (reader_.joinable()) {
        reader_.join();
    }
    // The controller is released on the thread it is used on, so this comes before that thread is
    // stopped.
    runOn(*logic_, [this] { controller_.reset(); });
    logic_->stop(false);
    if (engine_) {
        engine_->releaseAll();
    }
}

std::string ControllerDeviceRoundTrip::start() {
    const std::string problem = devices_.startDevices();
    if (!problem.empty()) {
        return problem;
    }
    engine_ = media::WebRtcFactory::create();
    controller_ = media::RDeviceController::create([](AudioEventNotification, int) {}, [](bool, bool, bool) {}, engine_,
                                                   logic_);
    // The task returns true only to give runOn a result. chooseDevice() posts tasks of its own, so
    // it is called from this thread and not from inside the task.
    const bool chosen = runOn(*logic_, [this] {
        controller_->initAudioDevices();
        for (const char* option : {"enableAEC", "enableNS", "enableAGC"}) {
            controller_->setCustomValue({"audio", option}, "0");
        }
        return true;
    }) && chooseDevice();
    if (!chosen) {
        return "the device could not be chosen";
    }

    // Opened for reading first, so that the engine's opening for writing does not wait.
    const std::string captured = devices_.daemon().path("captured.pcm");
    // O_NONBLOCK lets the opening return at once although nobody writes yet. When mkfifo fails,
    // for example because the path exists, the result is -1 as for a failed opening.
    const int pipe = ::mkfifo(captured.c_str(), 0600) == 0 ? ::open(captured.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    if (pipe < 0) {
        return "no pipe for what the engine captures";
    }
    // On failure the pipe is closed here, since no reader has taken it over yet.
    if (engine_->getVoEFile()->StartRecordingMicrophone(captured.c_str()) != 0) {
        ::close(pipe);
        return "the engine does not dump what it captures";
    }
    // From here on the reader owns the descriptor and closes it when it ends.
    reader_ = std::thread([this, pipe] { readCaptured(pipe); });

    const std::string tone = devices_.daemon().path("call.pcm");
    writeTone(tone, 16000, kToneSeconds);
    call_ = std::make_unique<media::AudioTest>(engine_);
    call_->start();
    call_->playFile(tone);
    // Waiting for sound from this moment on means that a start without a problem leaves a path
    // already proven to work.
    if (!devices_.soundAfter(Clock::now(), kStartWait)) {
        return "no sound from the device";
    }
    return {};
}

// Reads come in any size, so samples are gathered and only whole frames are measured. With 200
// samples at hand, 160 give one peak and 40 wait for the next read.
void ControllerDeviceRoundTrip::readCaptured(int pipe) {
    std::vector<std::int16_t> samples;
    std::vector<std::int16_t> chunk(kDumpFrame);
    while (!stopReading_) {
        pollfd ready{pipe, POLLIN, 0};
        // Zero is a timeout and a negative value an interrupted or failed wait; both lead back to
        // the check of stopReading_.
        if (::poll(&ready, 1, kReadPollMs) <= 0) {
            continue;
        }
        const ssize_t bytes = ::read(pipe, chunk.data(), chunk.size() * sizeof(std::int16_t));
        if (bytes == 0) {
            break;  // the engine stopped the dump
        }
        if (bytes < 0) {
            continue;
        }
        samples.insert(samples.end(), chunk.begin(), chunk.begin() + bytes / static_cast<ssize_t>(sizeof(std::int16_t)));
        std::size_t used = 0;
        for (; used + kDumpFrame <= samples.size(); used += kDumpFrame) {
            int peak = 0;
            for (std::size_t i = used; i < used + kDumpFrame; ++i) {
                // The peak is an int because the magnitude of -32768 does not fit in 16 bits.
                peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
            }
            devices_.captured().add(peak);
        }
        samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(used));
    }
    ::close(pipe);
}

// Asks for the list afresh each time, since places shift as devices come and go. It calls the
// controller directly and must therefore run on logic_.
int ControllerDeviceRoundTrip::placeOfDevice() {
    const std::vector<media::ListedAudioDevice> devices =
        speaker_ ? controller_->getAudioOutputDeviceNames() : controller_->getAudioCaptureDeviceNames();
    const auto at = std::find_if(devices.begin(), devices.end(), [this](const media::ListedAudioDevice& device) {
        return device.name == (speaker_ ? "Headset" : "Microphone");
    });
    return at == devices.end() ? -1 : static_cast<int>(at - devices.begin());
}

bool ControllerDeviceRoundTrip::chooseDevice() {
    const int place = runOn(*logic_, [this] { return placeOfDevice(); });
    return place >= 0 && select(place);
}

bool ControllerDeviceRoundTrip::chooseDefault() {
    return select(0);
}

bool ControllerDeviceRoundTrip::answersTheDevice() {
    // Both the answer and the place are fetched in one task, so no other task on logic_ comes
    // between them.
    return runOn(*logic_, [this] {
        const int answer = speaker_ ? controller_->getAudioOutputDevice() : controller_->getAudioCaptureDevice();
        return answer == placeOfDevice();
    });
}

// A refusal is caught inside the task and becomes false, so callers see no exception for an index
// the controller rejects.
bool ControllerDeviceRoundTrip::select(int index) {
    return runOn(*logic_, [this, index] {
        try {
            if (speaker_) {
                controller_->setAudioOutputDevice(index);
            } else {
                controller_->setAudioCaptureDevice(index);
            }
            return true;
        } catch (const media::MediaException&) {
            return false;
        }
    });
}

}  // namespace tlv::test
