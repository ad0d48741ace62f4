/*
 * Runs the engine's audio in both directions. Captured audio, from the device or pushed in by the
 * application, is cut into 10 ms frames and posted to the engine thread, which processes each one
 * and hands it to the channels. Playout is driven by the device, by the application's pulls or by
 * the engine's own tick, and all three end in the same mixing step, which also feeds echo control.
 * One lock guards channels, flags and dumps and is not recursive, so calls into the device and the
 * channels' audio work are made after it is released.
 */
#include "tlv_sdk/voice/core/EngineCore.h"

#include "tlv_sdk/voice/VoiceEngineErrors.h"
#include "tlv_sdk/voice/core/CodecTable.h"
#include "tlv_sdk/voice/core/Trace.h"

#include "tlv_sdk/src/common/Utils.h"

#include <algorithm>
#include <utility>

namespace tlv::voice {
namespace {

constexpr unsigned kMaxVolume = 255;
constexpr std::size_t kMixSamples = 480;  // 10 ms at 48 kHz

// A multiple of 100 makes 10 ms a whole number of samples: 44100 Hz gives 441, while 11025 Hz is
// refused.
bool validRate(int rateHz) {
    return rateHz >= 8000 && rateHz <= 48000 && rateHz % 100 == 0;
}

}  // namespace

EngineCore::~EngineCore() {
    terminate();
}

int EngineCore::fail(int code, const std::string& message) {
    lastError_ = code;
    trace::print(kTraceError, message + " (error " + std::to_string(code) + ")");
    return -1;
}

bool EngineCore::initialized() const {
    std::lock_guard<std::mutex> guard(lock_);
    return thread_ != nullptr;
}

int EngineCore::init(AudioDeviceBackend* device) {
    std::lock_guard<std::mutex> guard(lock_);
    // A second call succeeds without effect, and the device it passes is ignored.
    if (thread_) {
        return 0;
    }
    device_ = device;
    thread_ = std::make_unique<EngineThread>([this] { onTick(); });
    // Nothing plays yet: the thread sleeps until a channel does.
    thread_->setTicking(false);
    trace::print(kTraceStateInfo, "voice engine initialised");
    return 0;
}

int EngineCore::terminate() {
    std::unique_ptr<EngineThread> thread;
    AudioDeviceBackend* device = nullptr;
    bool capturing = false;
    bool playing = false;
    {
        // The state is taken out under the lock and acted on without it. A repeated call, such as
        // the destructor's, finds null and false here and stops nothing twice.
        std::lock_guard<std::mutex> guard(lock_);
        thread = std::move(thread_);
        std::swap(device, device_);
        std::swap(capturing, deviceCapturing_);
        std::swap(playing, devicePlaying_);
    }
    if (device != nullptr && capturing) {
        device->stopCapture();
    }
    if (device != nullptr && playing) {
        device->stopPlayout();
    }
    // The lock must not be held here, because the thread being joined takes it in onTick and
    // processCapture. Channels and dumps go only afterwards, when no queued frame can use them any
    // more.
    thread.reset();
    std::lock_guard<std::mutex> guard(lock_);
    channels_.clear();
    microphoneDump_.reset();
    mixDump_.reset();
    return 0;
}

int EngineCore::createChannel() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!thread_) {
        lastError_ = error::kNotInitialized;
        trace::print(kTraceError, "CreateChannel before Init");
        return -1;
    }
    // Ids only rise and do not start again after terminate, so an old id cannot come to mean a new
    // channel.
    const int id = nextChannelId_++;
    channels_.emplace(id, std::make_shared<Channel>(id));
    return id;
}

int EngineCore::deleteChannel(int id) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (channels_.erase(id) == 0) {
            lastError_ = error::kInvalidChannel;
            trace::print(kTraceError, "DeleteChannel: no channel " + std::to_string(id));
            return -1;
        }
    }
    // This takes the lock itself, hence the closed scope above. Deleting the last sending channel
    // stops the device's capture here.
    updateDevices();
    return 0;
}

std::shared_ptr<Channel> EngineCore::channel(int id) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = channels_.find(id);
    if (found == channels_.end()) {
        lastError_ = thread_ ? error::kInvalidChannel : error::kNotInitialized;
        trace::print(kTraceError, "no channel " + std::to_string(id));
        return nullptr;
    }
    return found->second;
}

// The copy lets callers work on the channels without the engine's lock. A channel deleted
// meanwhile lives until the copy is gone.
std::vector<std::shared_ptr<Channel>> EngineCore::channels() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::shared_ptr<Channel>> all;
    for (const auto& entry : channels_) {
        all.push_back(entry.second);
    }
    return all;
}

void EngineCore::inCaptureOrder(const std::function<void()>& change) {
    std::unique_lock<std::mutex> guard(lock_);
    EngineThread* thread = thread_.get();
    // Frames queued ahead of the change take this lock in processCapture, so it is released before
    // the change is handed over.
    guard.unlock();
    // Terminate joins the thread only after the interfaces' callers are done with it.
    if (thread == nullptr) {
        change();
    } else {
        thread->runInOrder(change);
    }
}

// Compares what the channels need with what the device is doing and makes up the difference.
// Channels are asked before the engine's lock is taken, so the two locks are not nested here.
void EngineCore::updateDevices() {
    bool anySending = false;
    bool anyPlaying = false;
    for (const auto& each : channels()) {
        anySending = anySending || each->sending();
        anyPlaying = anyPlaying || each->playing();
    }
    AudioDeviceBackend* device = nullptr;
    bool startCapture = false;
    bool stopCapture = false;
    bool startPlayout = false;
    bool stopPlayout = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        anyPlaying_ = anyPlaying;
        device = device_;
        if (device == nullptr) {
            updateTicking(guard);
            return;
        }
        const bool wantCapture = anySending && !externalRecording_;
        const bool wantPlayout = anyPlaying && !externalPlayout_;
        startCapture = wantCapture && !deviceCapturing_;
        stopCapture = !wantCapture && deviceCapturing_;
        startPlayout = wantPlayout && !devicePlaying_;
        stopPlayout = !wantPlayout && devicePlaying_;
        // The flags are set before the device is called, so another caller sees the new state and
        // does not start it a second time. A failed start takes its flag back below.
        deviceCapturing_ = wantCapture;
        devicePlaying_ = wantPlayout;
    }
    // The device's threads call back into the engine: never under the engine's lock.
    if (stopCapture) {
        device->stopCapture();
    }
    if (stopPlayout) {
        device->stopPlayout();
    }
    if (startCapture && !device->startCapture([this](const std::int16_t* samples, std::size_t count, int rateHz,
                                                     int delayMs) {
            // Each whole 10 ms piece becomes its own task: 960 samples at 48 kHz make two of 480.
            // The check for a frame above zero keeps a rate below 100 Hz from looping without end.
            const int frame = rateHz / 100;
            for (std::size_t offset = 0; frame > 0 && offset + static_cast<std::size_t>(frame) <= count; offset += static_cast<std::size_t>(frame)) {
                // The samples are copied because the task runs after the callback may have
                // returned. The time is taken now, so waiting in the queue does not shift it.
                thread_->post([this, chunk = std::vector<std::int16_t>(samples + offset, samples + offset + frame), rateHz,
                               delayMs, now = utils::getTimeMicros()]() mutable {
                    processCapture(std::move(chunk), rateHz, delayMs, now);
                });
            }
        })) {
        fail(error::kDeviceFailed, "cannot start capture on the recording device");
        std::lock_guard<std::mutex> guard(lock_);
        deviceCapturing_ = false;
    }
    if (startPlayout && !device->startPlayout([this](std::int16_t* samples, std::size_t count, int rateHz, int delayMs,
                                                     bool late, int stoodStillMs) {
            int produced = 0;
            // playOut writes exactly one 10 ms frame, so only a request of that size is served,
            // for example 480 samples at 48 kHz.
            if (count == static_cast<std::size_t>(rateHz / 100)) {
                playOut(samples, rateHz, delayMs, late, stoodStillMs, produced);
            }
        })) {
        fail(error::kDeviceFailed, "cannot start playout on the playout device");
        std::lock_guard<std::mutex> guard(lock_);
        // With the flag cleared, the next updateDevices tries the device again, and the ticking
        // update below lets the engine clock playout meanwhile.
        devicePlaying_ = false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    updateTicking(guard);
}

// The unused parameter makes a caller show that it holds the lock, which the flags read here need.
void EngineCore::updateTicking(const std::lock_guard<std::mutex>&) {
    if (thread_) {
        thread_->setTicking(anyPlaying_ && !externalPlayout_ && !devicePlaying_);
    }
}

int EngineCore::setExternalRecording(bool enable) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        externalRecording_ = enable;
    }
    // Turning external recording on while the device captures stops the device here; turning it
    // off starts it again if a channel sends.
    updateDevices();
    return 0;
}

int EngineCore::setExternalPlayout(bool enable) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        externalPlayout_ = enable;
    }
    updateDevices();
    return 0;
}

// The lock is held throughout, so terminate cannot take the thread away between the check and the
// posts.
int EngineCore::insertRecording(const std::int16_t* samples, int count, int rateHz, int delayMs) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!thread_) {
        lastError_ = error::kNotInitialized;
        return -1;
    }
    if (!externalRecording_) {
        lastError_ = error::kWrongState;
        trace::print(kTraceError, "ExternalRecordingInsertData without external recording");
        return -1;
    }
    const int frame = validRate(rateHz) ? rateHz / 100 : 0;
    // The test for a zero frame must come before the remainder, which would otherwise divide by
    // zero on a bad rate. At 48 kHz, 960 samples pass as two frames and 500 are refused.
    if (samples == nullptr || frame == 0 || count <= 0 || count % frame != 0 || delayMs < 0) {
        lastError_ = error::kInvalidArgument;
        trace::print(kTraceError, "ExternalRecordingInsertData takes whole 10 ms frames at 8 to 48 kHz");
        return -1;
    }
    // All frames of one call carry the same capture time.
    const std::int64_t now = utils::getTimeMicros();
    for (int offset = 0; offset < count; offset += frame) {
        thread_->post([this, chunk = std::vector<std::int16_t>(samples + offset, samples + offset + frame), rateHz,
                       delayMs, now]() mutable { processCapture(std::move(chunk), rateHz, delayMs, now); });
    }
    return 0;
}

void EngineCore::processCapture(std::vector<std::int16_t> frame, int rateHz, int delayMs, std::int64_t captureMicros) {
    std::vector<std::int16_t> processed;
    captureIn_.convert(frame.data(), frame.size(), rateHz, processor_.rateHz(), processed);
    // Passed in as the current volume and possibly changed by the processor, which is how gain
    // control asks for another one.
    unsigned analogLevel = micVolume_;
    // Echo passes through both the playout and the capture delay, so they are added: 40 ms and 10
    // ms make 50 ms.
    const bool voice = processor_.processCapture(processed, playoutDelayMs_ + delayMs, analogLevel);
    // A 10 ms frame's size times 100 is its rate: 160 samples mean 16000 Hz.
    captureLevel_.update(processed.data(), processed.size(), static_cast<int>(processed.size() * 100));
    inputLevel_ = captureLevel_.level();
    AudioDeviceBackend* volumeDevice = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (microphoneDump_) {
            microphoneDump_->write(processed, static_cast<int>(processed.size() * 100));
        }
        // Gain control moves a real device's volume; external audio has no volume to move.
        if (deviceCapturing_ && analogLevel != micVolume_ && device_ != nullptr) {
            micVolume_ = analogLevel;
            volumeDevice = device_;
        }
    }
    // Not under the lock: the device may finish the change on the thread that plays out
    // through pullPlayout, which takes the lock.
    if (volumeDevice != nullptr) {
        volumeDevice->setMicVolume(analogLevel);
    }
    // Still plain samples despite the name, now at the 48 kHz that sendFrame expects.
    std::vector<std::int16_t> encoded;
    captureOut_.convert(processed.data(), processed.size(), static_cast<int>(processed.size() * 100), kOpusRateHz,
                        encoded);
    const std::uint8_t levelDbov = LevelMeter::audioLevelDbov(encoded.data(), encoded.size());
    // The level and voice decision are worked out once and shared. No check is made here of
    // whether a channel sends.
    for (const auto& each : channels()) {
        each->sendFrame(encoded, voice, levelDbov, captureMicros);
    }
}

int EngineCore::pullPlayout(std::int16_t* samples, int rateHz, int delayMs, int& count) {
    return playOut(samples, rateHz, delayMs, false, 0, count);
}

// Writes rateHz / 100 samples, which the caller's buffer must hold, and sets the count only on
// success. The engine's lock is released before the playout lock is taken, because mixing takes it
// again inside; taking the playout lock while holding the engine's would reverse that order and
// could deadlock.
int EngineCore::playOut(std::int16_t* samples, int rateHz, int delayMs, bool late, int stoodStillMs, int& count) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!thread_) {
            lastError_ = error::kNotInitialized;
            return -1;
        }
        if (samples == nullptr || !validRate(rateHz) || delayMs < 0) {
            lastError_ = error::kInvalidArgument;
            trace::print(kTraceError, "playout takes 10 ms frames at 8 to 48 kHz");
            return -1;
        }
    }
    // Kept for processCapture, which adds it to the capture delay of the frames that follow.
    playoutDelayMs_ = delayMs;
    std::lock_guard<std::mutex> guard(playoutLock_);
    std::vector<std::int16_t> mix;
    mixPlayout(mix, late, stoodStillMs);
    std::vector<std::int16_t> out;
    playoutOut_.convert(mix.data(), mix.size(), kOpusRateHz, rateHz, out);
    std::copy(out.begin(), out.end(), samples);
    count = static_cast<int>(out.size());
    return 0;
}

void EngineCore::mixPlayout(std::vector<std::int16_t>& frame, bool late, int stoodStillMs) {
    // The sum is kept in 32 bits so loud channels do not wrap: two samples of 30000 make 60000,
    // which is clamped to 32767 below.
    std::vector<std::int32_t> mix(kMixSamples, 0);
    // The device passed a late frame's place already: audio handed into it would go unheard, so
    // it stays for the frames the device plays, and the stall told with it goes with the first.
    untoldStoodStillMs_ = std::max(untoldStoodStillMs_, stoodStillMs);
    if (!late) {
        // Each stall is told once: if a late frame brought 120 ms, the next frame in time passes
        // 120 to every channel and the one after it passes 0.
        const int stalledMs = std::exchange(untoldStoodStillMs_, 0);
        for (const auto& each : channels()) {
            each->mixPlayout(mix, stalledMs);
        }
    }
    frame.resize(kMixSamples);
    std::transform(mix.begin(), mix.end(), frame.begin(),
                   [](std::int32_t value) { return static_cast<std::int16_t>(std::clamp(value, -32768, 32767)); });
    mixLevel_.update(frame.data(), frame.size(), kOpusRateHz);
    outputLevel_ = mixLevel_.level();
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (mixDump_) {
            mixDump_->write(frame, kOpusRateHz);
        }
    }
    if (!processor_.echoControlOn()) {
        return;
    }
    // The far end is what the speaker played: silence where the frame came too late, as the mix is.
    std::vector<std::int16_t> reference;
    renderReference_.convert(frame.data(), frame.size(), kOpusRateHz, processor_.rateHz(), reference);
    processor_.analyzeRender(reference);
}

void EngineCore::onTick() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Checked again on each tick, since a device or the application may have taken over
        // playout after the tick was due.
        if (externalPlayout_ || devicePlaying_) {
            return;
        }
    }
    // Nothing else clocks playout: the engine does, so files play and levels move.
    std::lock_guard<std::mutex> guard(playoutLock_);
    // The samples go to no speaker, but mixing them still feeds the mix dump and, when echo
    // control is on, its reference.
    std::vector<std::int16_t> discarded;
    mixPlayout(discarded, false, 0);
}

int EngineCore::setMicVolume(unsigned volume) {
    if (volume > kMaxVolume) {
        return fail(error::kInvalidArgument, "microphone volume above 255");
    }
    // The device is asked first, so a refused volume leaves the stored one as it was. The stored
    // value is also where gain control starts from on the next frame.
    if (device_ != nullptr && !device_->setMicVolume(volume)) {
        return fail(error::kDeviceFailed, "the recording device refused the volume");
    }
    micVolume_ = volume;
    return 0;
}

int EngineCore::micVolume(unsigned& volume) {
    // The device's own value wins, so a change made outside the engine is seen; the stored one
    // serves when there is no device or it cannot tell.
    if (device_ == nullptr || !device_->micVolume(volume)) {
        volume = micVolume_;
    }
    return 0;
}

int EngineCore::setSpeakerVolume(unsigned volume) {
    if (volume > kMaxVolume) {
        return fail(error::kInvalidArgument, "speaker volume above 255");
    }
    if (device_ != nullptr && !device_->setSpeakerVolume(volume)) {
        return fail(error::kDeviceFailed, "the playout device refused the volume");
    }
    speakerVolume_ = volume;
    return 0;
}

int EngineCore::speakerVolume(unsigned& volume) {
    if (device_ == nullptr || !device_->speakerVolume(volume)) {
        volume = speakerVolume_;
    }
    return 0;
}

int EngineCore::startMicrophoneDump(const std::string& path, std::size_t maxBytes) {
    return startDump(microphoneDump_, path, maxBytes);
}

int EngineCore::stopMicrophoneDump() {
    // Frames are written under this lock, so the writer cannot go away in the middle of a write.
    std::lock_guard<std::mutex> guard(lock_);
    microphoneDump_.reset();
    return 0;
}

int EngineCore::startMixDump(const std::string& path, std::size_t maxBytes) {
    return startDump(mixDump_, path, maxBytes);
}

int EngineCore::stopMixDump() {
    std::lock_guard<std::mutex> guard(lock_);
    mixDump_.reset();
    return 0;
}

int EngineCore::startDump(std::unique_ptr<PcmFileWriter>& dump, const std::string& path, std::size_t maxBytes) {
    // The file is opened before the lock is taken, so audio threads do not wait for it, and a
    // failed open leaves a running dump in place.
    auto writer = std::make_unique<PcmFileWriter>();
    if (!writer->open(path, maxBytes)) {
        return fail(error::kFileFailed, "cannot create " + path);
    }
    std::lock_guard<std::mutex> guard(lock_);
    dump = std::move(writer);
    return 0;
}

}  // namespace tlv::voice
