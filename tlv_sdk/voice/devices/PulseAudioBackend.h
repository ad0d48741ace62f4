#pragma once

#include "tlv_sdk/voice/AudioDeviceBackend.h"
#include "tlv_sdk/voice/devices/DeviceChangeCount.h"

#include <pulse/pulseaudio.h>

#include <memory>
#include <string>
#include <vector>

namespace tlv::voice {

// The sound server's sinks (speakers) and sources other than sink monitors (microphones):
// first "Default", which follows the server's default device also when it changes, then each
// device in the server's order, which stays chosen whatever the default. Capture and playout
// are 48 kHz mono streams clocked by the server, on its client thread, which asks for audio
// threads' priority; a selection takes the running stream over at once. Playout keeps the
// device's clock through underruns; its buffer grows after those of late feeding, not of a device
// that stood still, and shrinks again while playout runs without (PlayoutBufferSizing). The delay
// told with each frame is from the server's latest report of its position. Before any selection
// the default is used. Volumes 0..255 map onto 0..100 %. The server tells of every change to its
// sinks, sources and defaults, so a caller that only watches for changes need not ask it again
// while it tells of none.
class PulseAudioBackend : public AudioDeviceBackend {
public:
    // The backend on the server the environment names (PULSE_SERVER, the user's runtime
    // directory); nullptr when none answers. No server is started for us.
    static std::unique_ptr<PulseAudioBackend> connect();
    ~PulseAudioBackend() override;
    PulseAudioBackend(const PulseAudioBackend&) = delete;
    PulseAudioBackend& operator=(const PulseAudioBackend&) = delete;

    std::vector<std::string> recordingDevices() override;
    std::vector<std::string> playoutDevices() override;
    bool selectRecordingDevice(int index) override;
    bool selectPlayoutDevice(int index) override;

    bool setMicVolume(unsigned volume) override;
    bool micVolume(unsigned& volume) override;
    bool setSpeakerVolume(unsigned volume) override;
    bool speakerVolume(unsigned& volume) override;
    std::uint64_t deviceChanges() override;
    void setChangeHandler(ChangeHandler handler) override;

    bool startCapture(CaptureHandler handler) override;
    void stopCapture() override;
    bool startPlayout(PlayoutHandler handler) override;
    void stopPlayout() override;

    struct Device {
        std::string name;         // the server's id, used to address it
        std::string description;  // what a user reads
    };

private:
    struct Stream;
    class Lock;

    PulseAudioBackend() = default;
    bool open();
    // Asks the server to tell of changes to its devices and defaults.
    bool subscribe();
    // Runs `operation` and waits for it under the loop's lock; false when it could not start.
    bool await(pa_operation* operation);
    std::vector<Device> sinks();
    std::vector<Device> sources();
    bool select(bool sink, int index);
    // The per-channel volume of the named sink or source.
    bool currentVolume(bool sink, const std::string& name, pa_cvolume& levels);
    bool setVolume(bool sink, unsigned volume);
    bool volume(bool sink, unsigned& volume);
    // The selected device's name, or the server's default.
    std::string target(bool sink) const;
    bool startStream(std::unique_ptr<Stream>& slot, bool playback);
    void stopStream(std::unique_ptr<Stream>& slot);
    // The running stream anew on the selected device, with the same handler; the old one
    // goes once the new one runs.
    bool reopenStream(std::unique_ptr<Stream>& slot, bool playback);

    static void onContextState(pa_context* context, void* self);
    static void onDeviceEvent(pa_context* context, pa_subscription_event_type_t event, std::uint32_t index,
                              void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onWrite(pa_stream* stream, std::size_t bytes, void* self);
    // The server ran out of playout: the buffer may grow.
    static void onUnderflow(pa_stream* stream, void* self);
    static void onRead(pa_stream* stream, std::size_t bytes, void* self);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    // Change events of the server, and changes of the connection's state.
    DeviceChangeCount deviceChanges_;
    // Under the loop's lock; empty: the server's default.
    std::string selectedSink_;
    std::string selectedSource_;
    std::unique_ptr<Stream> capture_;
    std::unique_ptr<Stream> playout_;
};

}  // namespace tlv::voice
