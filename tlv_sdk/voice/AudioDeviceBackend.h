#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tlv::voice {

// One audio system under the voice engine: its devices, their volumes, and capture and
// playout clocked by the device in 10 ms mono frames.
class AudioDeviceBackend {
public:
    // A captured frame: samples, count, rate and the device's capture delay in ms.
    using CaptureHandler = std::function<void(const std::int16_t* samples, std::size_t count, int rateHz, int delayMs)>;
    // Fills `count` samples at `rateHz` for playout; `delayMs` is the device's playout delay.
    // `late`: the device already played silence in the frame's place (it was not given in
    // time), so what it heard there was silence; the frame still fills its place in the clock.
    // `stoodStillMs`: the device asked for nothing for that long before this frame, the audio to
    // play coming on meanwhile; 0 while it asks at its pace, or when its feeding was only late.
    using PlayoutHandler = std::function<void(std::int16_t* samples, std::size_t count, int rateHz, int delayMs,
                                              bool late, int stoodStillMs)>;
    // Told that deviceChanges() grew, on whichever thread noticed; it should only pass the news on.
    using ChangeHandler = std::function<void()>;

    // A device as listed: what a person reads, and the sound server's own name for it, which
    // stays the same while the device goes and comes back where descriptions may be alike (two
    // headsets of one kind); empty for an entry the server has no name for.
    struct Device {
        std::string name;
        std::string description;
    };

    virtual ~AudioDeviceBackend() = default;

    virtual std::vector<Device> recordingDevices() = 0;
    virtual std::vector<Device> playoutDevices() = 0;
    virtual bool selectRecordingDevice(int index) = 0;
    virtual bool selectPlayoutDevice(int index) = 0;

    // Volumes on the 0..255 scale; false when the device refuses.
    virtual bool setMicVolume(unsigned volume) = 0;
    virtual bool micVolume(unsigned& volume) = 0;
    virtual bool setSpeakerVolume(unsigned volume) = 0;
    virtual bool speakerVolume(unsigned& volume) = 0;
    // Grows whenever the device lists or volumes may have changed, whoever changed them; while
    // it stays the same, lists and volumes read before still hold.
    virtual std::uint64_t deviceChanges() = 0;
    // Replaces the one handler told of changes; an empty one tells nobody.
    virtual void setChangeHandler(ChangeHandler handler) = 0;

    // The handlers run on the device's own thread until the matching stop returns.
    virtual bool startCapture(CaptureHandler handler) = 0;
    virtual void stopCapture() = 0;
    virtual bool startPlayout(PlayoutHandler handler) = 0;
    virtual void stopPlayout() = 0;
};

}  // namespace tlv::voice
