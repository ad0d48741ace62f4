#pragma once

#include "tlv_sdk/src/client/core/media/control/MediaController.h"
#include "tlv_sdk/src/client/core/media/control/MediaControllerEventListener.h"
#include "tlv_sdk/src/client/core/media/devices/RDeviceController.h"
#include "tlv_sdk/src/common/TaskProcessor.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tlv::media {

class RendererController;
class WebRtc;

// How the controller makes its voice engine and device controller; the defaults make the
// engine's own.
struct MediaControllerMakers {
    using DeviceControllerMaker = std::function<std::shared_ptr<RDeviceController>(
        RDeviceController::AudioNotification, RDeviceController::DeviceListChanged, std::shared_ptr<WebRtc>,
        std::shared_ptr<utils::TaskProcessor>)>;

    std::function<std::shared_ptr<WebRtc>()> voiceEngine;
    DeviceControllerMaker deviceController;
};

// How a video channel sends the camera unless the connection says otherwise.
constexpr VideoStreamSettings kDefaultVideoChannelSettings{640, 480, 15, true, true};

// The connection's camera limits (size, frame rate, adaptation) over the defaults; forward
// error correction stays on.
VideoStreamSettings videoChannelSettings(const VideoStreamSettings& requested);

// The engine's one owner of the local media: the voice engine, the device controller, the
// renderer controller and, once asked for, the screen capturer. Makes the channels of the
// scope connections and relays the device controller's notices to its listeners.
class RMediaController : public MediaController, public std::enable_shared_from_this<RMediaController> {
public:
    // Starts the voice engine and selects the first microphone and speaker; a failure of the
    // voice engine propagates and no controller results. `taskProcessor` is the logic thread
    // on which the device controller does its timed work and reports.
    static std::shared_ptr<MediaController> create(std::weak_ptr<MediaControllerEventListener> listener,
                                                   std::shared_ptr<utils::TaskProcessor> taskProcessor);
    static std::shared_ptr<MediaController> create(std::weak_ptr<MediaControllerEventListener> listener,
                                                   std::shared_ptr<utils::TaskProcessor> taskProcessor,
                                                   MediaControllerMakers makers);
    ~RMediaController() override;

    RMediaController(const RMediaController&) = delete;
    RMediaController& operator=(const RMediaController&) = delete;

    std::shared_ptr<DeviceController> getDeviceController() override;
    // Without any audio output device the channel makes no participant's stream.
    std::shared_ptr<AudioChannel> createAudioChannel(std::uint32_t ssrc, std::shared_ptr<comm::MediaTransport> transport,
                                                     std::shared_ptr<comm::StreamerCommunicator> communicator) override;
    std::shared_ptr<VideoChannel> createVideoChannel(std::shared_ptr<AudioChannel> audioChannel,
                                                     const std::array<std::uint32_t, 3>& ssrcs,
                                                     std::shared_ptr<comm::MediaTransport> transport,
                                                     std::shared_ptr<comm::StreamerCommunicator> communicator,
                                                     const logic::ConnectionDescription& description) override;
    std::shared_ptr<TestChannel> createTestChannel(std::uint32_t videoSsrc, std::shared_ptr<comm::MediaTransport> transport,
                                                   const logic::ConnectionDescription& description) override;
    std::shared_ptr<VideoSink> createVideoSink() override;

    void notifyListeners(int value) override;
    void monitorMicActivity(bool enable) override;
    std::shared_ptr<Camera> getCamera() override;
    std::shared_ptr<ScreenCapture> getScreenCapture() override;

    std::int32_t startRender(const std::string& sinkId, const std::string& filter, int mirror, int windowMode,
                             std::function<void()> repaint) override;
    std::int32_t startDirectRender(const std::string& sinkId,
                                   std::function<void(const render::FrameView&)> onFrame) override;
    void stopRender(std::int32_t rendererId) override;
    bool draw(std::int32_t rendererId, render::DrawTarget target, std::int32_t c0, std::int32_t c1, std::int32_t c2,
              std::int32_t c3) override;

    void injectFrame(void* frame) override;
    int externalRecordingInsertData(const std::int16_t* samples, int sampleCount, int samplingRateHz,
                                    int delayMs) override;
    int externalPlayoutGetData(std::int16_t* buffer, int samplingRateHz, int delayMs, int& length) override;

private:
    struct DeviceListReport {
        bool audioIn = false;
        bool audioOut = false;
        bool videoIn = false;
    };

    RMediaController();

    void setUp(std::shared_ptr<utils::TaskProcessor> taskProcessor, MediaControllerMakers makers);
    // A device-list report that found no listener waits for the first one.
    void addListener(std::weak_ptr<MediaControllerEventListener> listener);
    void onAudioNotification(AudioEventNotification kind, int value);
    void onDeviceListChanged(bool audioIn, bool audioOut, bool videoIn);
    // Calls every listener that still exists, in registration order, with the lock held.
    void broadcast(const std::function<void(MediaControllerEventListener&)>& call);
    // The same with the lock already held; false when no listener heard the call.
    bool callListeners(const std::function<void(MediaControllerEventListener&)>& call);

    std::shared_ptr<RDeviceController> deviceController_;
    std::shared_ptr<WebRtc> voiceEngine_;
    std::mutex screenCaptureLock_;
    std::shared_ptr<ScreenCapture> screenCapture_;
    std::mutex listenersLock_;
    std::vector<std::weak_ptr<MediaControllerEventListener>> listeners_;
    std::optional<DeviceListReport> unheardDeviceListReport_;
    std::shared_ptr<RendererController> rendererController_;
};

}  // namespace tlv::media
