#pragma once

#include "tlv_sdk/voice/AudioDeviceBackend.h"
#include "tlv_sdk/voice/core/AudioProcessor.h"
#include "tlv_sdk/voice/core/Channel.h"
#include "tlv_sdk/voice/core/EngineThread.h"
#include "tlv_sdk/voice/core/LevelMeter.h"
#include "tlv_sdk/voice/core/PcmFileWriter.h"
#include "tlv_sdk/voice/core/Resampler.h"

#include <atomic>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tlv::voice {

// What the sub-interfaces share: channels, the capture path (device or external push, on the
// engine thread: processing, level, voice activity, then every sending channel), the
// playout path (device, external pull or the engine's own 10 ms clock: every playing
// channel mixed, the far-end reference for echo control), volumes and the last error.
class EngineCore {
public:
    EngineCore() = default;
    ~EngineCore();

    // Records and traces the failure; returns -1 for the caller to return.
    int fail(int code, const std::string& message);
    int lastError() const { return lastError_; }

    int init(AudioDeviceBackend* device);
    int terminate();
    bool initialized() const;

    int createChannel();
    int deleteChannel(int id);
    // The channel, or nullptr after recording kInvalidChannel (or kNotInitialized).
    std::shared_ptr<Channel> channel(int id);
    // Starts or stops the device's capture and playout after a channel's state changed.
    void updateDevices();
    // Runs `change` after the captured frames already queued, so a change of sending or
    // hold applies from the next frame on, not to frames captured before it.
    void inCaptureOrder(const std::function<void()>& change);

    AudioProcessor& processor() { return processor_; }
    AudioDeviceBackend* device() const { return device_; }

    int setExternalRecording(bool enable);
    int setExternalPlayout(bool enable);
    int insertRecording(const std::int16_t* samples, int count, int rateHz, int delayMs);
    int pullPlayout(std::int16_t* samples, int rateHz, int delayMs, int& count);
    int playoutDelayMs() const { return playoutDelayMs_; }

    unsigned speechInputLevel() const { return inputLevel_; }
    unsigned speechOutputLevel() const { return outputLevel_; }
    int setMicVolume(unsigned volume);
    int micVolume(unsigned& volume);
    int setSpeakerVolume(unsigned volume);
    int speakerVolume(unsigned& volume);

    // `maxBytes` 0: no limit.
    int startMicrophoneDump(const std::string& path, std::size_t maxBytes);
    int stopMicrophoneDump();
    int startMixDump(const std::string& path, std::size_t maxBytes);
    int stopMixDump();

private:
    std::vector<std::shared_ptr<Channel>> channels();
    // On the engine thread: one 10 ms frame of capture.
    void processCapture(std::vector<std::int16_t> frame, int rateHz, int delayMs, std::int64_t captureMicros);
    // One 10 ms frame of playout; `late`: the device played silence in its place, and the frame
    // is silence; `stoodStillMs`: the device asked for nothing for that long before.
    int playOut(std::int16_t* samples, int rateHz, int delayMs, bool late, int stoodStillMs, int& count);
    // On the playout clock: one 10 ms frame of the mix at 48 kHz.
    void mixPlayout(std::vector<std::int16_t>& frame, bool late, int stoodStillMs);
    void onTick();
    // The engine clocks playout itself only while a channel plays and neither a device nor the
    // application does; otherwise its thread sleeps until there is work.
    void updateTicking(const std::lock_guard<std::mutex>& lockHeld);
    int startDump(std::unique_ptr<PcmFileWriter>& dump, const std::string& path, std::size_t maxBytes);

    std::atomic<int> lastError_{0};
    mutable std::mutex lock_;  // channels, flags, device state, dumps
    std::map<int, std::shared_ptr<Channel>> channels_;
    int nextChannelId_ = 0;
    AudioDeviceBackend* device_ = nullptr;
    bool deviceCapturing_ = false;
    bool devicePlaying_ = false;
    bool externalRecording_ = false;
    bool externalPlayout_ = false;
    bool anyPlaying_ = false;
    std::unique_ptr<PcmFileWriter> microphoneDump_;
    std::unique_ptr<PcmFileWriter> mixDump_;
    std::atomic<unsigned> micVolume_{255};
    std::atomic<unsigned> speakerVolume_{255};
    std::atomic<unsigned> inputLevel_{0};
    std::atomic<unsigned> outputLevel_{0};
    std::atomic<int> playoutDelayMs_{0};

    AudioProcessor processor_;
    // Used on the engine thread only.
    Resampler captureIn_;
    Resampler captureOut_;
    LevelMeter captureLevel_;
    // Used on the playout clock only, under playoutLock_.
    std::mutex playoutLock_;
    Resampler renderReference_;
    Resampler playoutOut_;
    LevelMeter mixLevel_;
    // A device stall told with frames the device had passed, for the next frame it plays.
    int untoldStoodStillMs_ = 0;

    std::unique_ptr<EngineThread> thread_;  // last: stops before the rest goes
};

}  // namespace tlv::voice
