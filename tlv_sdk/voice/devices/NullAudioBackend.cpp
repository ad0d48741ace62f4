/*
 * Keeps audio streams ticking without a sound device: one timer thread calls the playout handler,
 * then the capture handler, once per frameInterval_. Starting and stopping only swap the handlers
 * under lock_, and a start wakes the thread if it sleeps. Volumes are mere stored numbers whose
 * changes are counted and told through volumeChanges_.
 */
#include "tlv_sdk/voice/devices/NullAudioBackend.h"

#include "tlv_sdk/src/common/ThreadName.h"

#include <algorithm>

namespace tlv::voice {
namespace {
constexpr int kRateHz = 48000;
constexpr unsigned kMaxVolume = 255;
}  // namespace

// clock_ is declared last in the class, so the thread starts only once all that run() uses is
// built.
NullAudioBackend::NullAudioBackend(std::chrono::milliseconds frameInterval)
    : frameInterval_(frameInterval), clock_([this] { run(); }) {}

NullAudioBackend::~NullAudioBackend() {
    {
        // Set under the lock, or the thread could test stopping_, miss the wake and sleep on. The
        // lock is let go before the join, as run() needs it to leave its wait.
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    wake_.notify_one();
    clock_.join();
}

std::vector<NullAudioBackend::Device> NullAudioBackend::recordingDevices() {
    return {};
}

std::vector<NullAudioBackend::Device> NullAudioBackend::playoutDevices() {
    return {};
}

bool NullAudioBackend::selectRecordingDevice(int) {
    return false;
}

bool NullAudioBackend::selectPlayoutDevice(int) {
    return false;
}

bool NullAudioBackend::setMicVolume(unsigned volume) {
    if (volume > kMaxVolume) {
        return false;
    }
    micVolume_ = volume;
    // Told for each accepted call, even when the volume stays the same.
    volumeChanges_.note();
    return true;
}

bool NullAudioBackend::micVolume(unsigned& volume) {
    volume = micVolume_;
    return true;
}

bool NullAudioBackend::setSpeakerVolume(unsigned volume) {
    if (volume > kMaxVolume) {
        return false;
    }
    speakerVolume_ = volume;
    volumeChanges_.note();
    return true;
}

bool NullAudioBackend::speakerVolume(unsigned& volume) {
    volume = speakerVolume_;
    return true;
}

// No devices come or go; only the engine's own volume settings change anything.
std::uint64_t NullAudioBackend::deviceChanges() {
    return volumeChanges_.value();
}

void NullAudioBackend::setChangeHandler(ChangeHandler handler) {
    volumeChanges_.setHandler(std::move(handler));
}

// The handlers run under the lock, so a stop that returns has seen the last call.
bool NullAudioBackend::startCapture(CaptureHandler handler) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        capture_ = std::move(handler);
    }
    wake_.notify_one();
    return true;
}

// Not to be called from a handler: run() holds lock_ during the call, and this would wait for it
// forever.
void NullAudioBackend::stopCapture() {
    std::lock_guard<std::mutex> guard(lock_);
    capture_ = nullptr;
}

bool NullAudioBackend::startPlayout(PlayoutHandler handler) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        playout_ = std::move(handler);
    }
    wake_.notify_one();
    return true;
}

void NullAudioBackend::stopPlayout() {
    std::lock_guard<std::mutex> guard(lock_);
    playout_ = nullptr;
}

void NullAudioBackend::run() {
    utils::nameCurrentThread("null audio");
    // 480 samples, 10 ms of sound, whatever frameInterval_ is.
    std::vector<std::int16_t> frame(kRateHz / 100);
    auto next = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> guard(lock_);
    while (!stopping_) {
        if (!playout_ && !capture_) {
            // Nothing to clock: sleep until a stream starts, and clock it from then on.
            wake_.wait(guard, [this] { return stopping_ || playout_ || capture_; });
            next = std::chrono::steady_clock::now();
            continue;
        }
        // Counted from the last deadline, not from now, so small delays do not add up.
        next += frameInterval_;
        // The wait frees the lock, which lets starts and stops in; a start's wake does not cut the
        // interval short.
        if (wake_.wait_until(guard, next, [this] { return stopping_; })) {
            return;
        }
        if (playout_) {
            playout_(frame.data(), frame.size(), kRateHz, 0, false, 0);
        }
        if (capture_) {
            // The playout handler wrote into this same buffer; uncleared, its sound would come
            // back as the microphone's.
            std::fill(frame.begin(), frame.end(), 0);
            capture_(frame.data(), frame.size(), kRateHz, 0);
        }
        // A clock that fell behind (a stopped process, a slow machine) resumes from now.
        const auto now = std::chrono::steady_clock::now();
        // With 10 ms frames and a deadline of 100, waking at 108 keeps the next at 110, while 115
        // moves it to 125.
        if (now > next + frameInterval_) {
            next = now;
        }
    }
}

}  // namespace tlv::voice
