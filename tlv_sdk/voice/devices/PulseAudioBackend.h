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
// threads' priority; a selection takes the running stream over at once. A stream on a chosen
// device stays there: should the device go, the server ends the stream, which opens again on the
// default while the device is away and goes back to it as soon as the server tells it came back.
// Playout keeps the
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

    std::vector<Device> recordingDevices() override;
    std::vector<Device> playoutDevices() override;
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

private:
    struct Stream;
    class Lock;
    // One direction: the device chosen for it, the stream running there, and one on its way to
    // take over from it.
    struct Side {
        explicit Side(bool isPlayback);
        ~Side();
        const bool playback;
        std::string selected;  // empty: the server's default
        std::unique_ptr<Stream> running;
        std::unique_ptr<Stream> opening;
        // A device came while `opening` was on its way: look again once it is there.
        bool lookAgain = false;
        // The chosen device was among those listed so far by the look under way.
        bool chosenListed = false;
    };

    PulseAudioBackend() = default;
    bool open();
    // Asks the server to tell of changes to its devices and defaults.
    bool subscribe();
    // Runs `operation` and waits for it under the loop's lock; false when it could not start.
    bool await(pa_operation* operation);
    std::vector<Device> sinks();
    std::vector<Device> sources();
    bool select(Side& side, int index);
    // The per-channel volume of the named sink or source.
    bool currentVolume(bool sink, const std::string& name, pa_cvolume& levels);
    bool setVolume(bool sink, unsigned volume);
    bool volume(bool sink, unsigned& volume);
    // The selected device's name, or the server's default.
    std::string target(bool sink) const;
    // A stream with the handlers of `like`, connecting to `device` (empty: the default); null
    // when the server refused at once.
    std::unique_ptr<Stream> connectStream(const Stream& like, const std::string& device);
    // Waits until the stream runs; false when the server refused it.
    bool awaitReady(Stream& stream);
    // A stream for `side` with these handlers, on its selected device, or on the default while
    // that is away. Waits until it runs.
    bool startStream(Side& side, std::unique_ptr<Stream> stream);
    // Takes `stream`, which runs, as the side's stream, ending the one before and any other on
    // its way.
    void install(Side& side, std::unique_ptr<Stream> stream);
    void stopStream(std::unique_ptr<Stream>& slot);
    // The running stream anew on the selected device, with the same handler; the old one
    // goes once the new one runs.
    bool reopenStream(Side& side);
    // On the loop's thread, told of a device that came or of a stream that ended: the side's
    // stream goes to where it belongs (its selected device when it is there, else the default)
    // unless it runs there already. Opens without waiting.
    void follow(Side& side);
    // Whether the chosen device is there, as the server lists it.
    void lookForChosen(Side& side);
    void chosenLooked(Side& side, bool present);
    void openInBackground(Side& side, const std::string& device);
    void streamStateChanged(Stream& stream, pa_stream_state_t state);
    Side& side(bool playback) { return playback ? playout_ : capture_; }

    static void onContextState(pa_context* context, void* self);
    static void onDeviceEvent(pa_context* context, pa_subscription_event_type_t event, std::uint32_t index,
                              void* self);
    static void onStreamState(pa_stream* stream, void* data);
    template <class Info>
    static void onDeviceListed(pa_context* context, const Info* info, int last, void* self);
    static void onWrite(pa_stream* stream, std::size_t bytes, void* self);
    // The server ran out of playout: the buffer may grow.
    static void onUnderflow(pa_stream* stream, void* self);
    static void onRead(pa_stream* stream, std::size_t bytes, void* self);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    // Change events of the server, and changes of the connection's state.
    DeviceChangeCount deviceChanges_;
    // Under the loop's lock.
    Side capture_{false};
    Side playout_{true};
};

}  // namespace tlv::voice
