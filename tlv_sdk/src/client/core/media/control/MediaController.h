#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tlv_sdk/src/client/core/comm/MediaTransport.h"
#include "tlv_sdk/src/client/core/comm/StreamerCommunicator.h"
#include "tlv_sdk/src/client/core/logic/records/ConnectionDescription.h"
#include "tlv_sdk/src/client/core/media/control/AudioChannel.h"
#include "tlv_sdk/src/client/core/media/control/TestChannel.h"
#include "tlv_sdk/src/client/core/media/control/VideoChannel.h"
#include "tlv_sdk/src/client/core/media/control/VideoSink.h"
#include "tlv_sdk/src/client/core/media/render/FrameView.h"
#include "tlv_sdk/src/client/core/media/render/Renderer.h"

namespace tlv::media {

class Camera;
class DeviceController;
class ScreenCapture;

// The engine's owner of the local media; makes the channels of each scope connection and
// the sinks that show remote video.
class MediaController {
public:
    virtual ~MediaController() = default;

    virtual std::shared_ptr<DeviceController> getDeviceController() = 0;

    virtual std::shared_ptr<AudioChannel> createAudioChannel(std::uint32_t ssrc,
                                                             std::shared_ptr<comm::MediaTransport> transport,
                                                             std::shared_ptr<comm::StreamerCommunicator> communicator) = 0;
    // `ssrcs`: base layer, second layer, screen.
    virtual std::shared_ptr<VideoChannel> createVideoChannel(std::shared_ptr<AudioChannel> audioChannel,
                                                             const std::array<std::uint32_t, 3>& ssrcs,
                                                             std::shared_ptr<comm::MediaTransport> transport,
                                                             std::shared_ptr<comm::StreamerCommunicator> communicator,
                                                             const logic::ConnectionDescription& description) = 0;
    virtual std::shared_ptr<TestChannel> createTestChannel(std::uint32_t videoSsrc,
                                                           std::shared_ptr<comm::MediaTransport> transport,
                                                           const logic::ConnectionDescription& description) = 0;
    // Null when no sink can be made.
    virtual std::shared_ptr<VideoSink> createVideoSink() = 0;

    // Relays `value` to every listener's onNotice.
    virtual void notifyListeners(int value) = 0;
    virtual void monitorMicActivity(bool enable) = 0;
    // The selected camera, made on first use; empty when none is selected.
    virtual std::shared_ptr<Camera> getCamera() = 0;
    // The same capturer on every call.
    virtual std::shared_ptr<ScreenCapture> getScreenCapture() = 0;

    // Renderers on sinks addressed by id: the renderer id, or -1 when no sink has that id.
    virtual std::int32_t startRender(const std::string& sinkId, const std::string& filter, int mirror, int windowMode,
                                     std::function<void()> repaint) = 0;
    virtual std::int32_t startDirectRender(const std::string& sinkId,
                                           std::function<void(const render::FrameView&)> onFrame) = 0;
    virtual void stopRender(std::int32_t rendererId) = 0;
    // True when the renderer's sink is gone.
    virtual bool draw(std::int32_t rendererId, render::DrawTarget target, std::int32_t c0, std::int32_t c1,
                      std::int32_t c2, std::int32_t c3) = 0;

    // Hands an application-made picture to the current camera.
    virtual void injectFrame(void* frame) = 0;
    // External audio, in place of the sound devices.
    virtual int externalRecordingInsertData(const std::int16_t* samples, int sampleCount, int samplingRateHz,
                                            int delayMs) = 0;
    virtual int externalPlayoutGetData(std::int16_t* buffer, int samplingRateHz, int delayMs, int& length) = 0;
};

}  // namespace tlv::media
