#pragma once

#include "tlv_sdk/src/client/core/logic/records/MediaTypes.h"
#include "tlv_sdk/src/client/core/media/AdaptationProfile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tlv::media {

// Decides the target bitrate and frame rate of a video channel's uplink from bandwidth
// feedback, picture size and CPU load, and tells the channel through its callbacks.
class VideoRateAdaptation {
public:
    // What the channel reports about the uplink stream being adapted; all 0 without one.
    struct LayerState {
        std::int16_t inputFps = 0;    // frames reaching the encoder per second
        std::int16_t captureFps = 0;  // frames captured per second
        std::int16_t psnr = 0;        // dB
        std::int16_t cameraKbps = 0;  // sent by the camera stream
    };

    using CongestionCallback = std::function<void(int active, int code, const std::string& message)>;
    // True when the channel applied the pair.
    using ApplyCallback = std::function<bool(int bitrateKbps, int fps)>;
    using LayerStateCallback = std::function<void(LayerState& state)>;
    using BandwidthStateCallback = std::function<void(bool sufficient)>;

    virtual ~VideoRateAdaptation() = default;

    virtual void stop() = 0;
    // The callbacks are installed before feedback flows and run on the adaptation's thread.
    virtual void setCongestionCallback(CongestionCallback callback) = 0;
    virtual void setApplyCallback(ApplyCallback callback) = 0;
    virtual void setLayerStateCallback(LayerStateCallback callback) = 0;
    virtual void setBandwidthStateCallback(BandwidthStateCallback callback) = 0;
    virtual void addProfile(const std::string& name, std::shared_ptr<AdaptationProfile> profile) = 0;
    virtual void selectProfile(const std::string& name) = 0;
    virtual void restart() = 0;
    virtual void setMediaTransportType(MediaTransportType type) = 0;
    virtual void setVideoFormat(std::int32_t width, std::int32_t height, std::int32_t fps) = 0;
    virtual void addSsrc(std::uint32_t ssrc) = 0;
    virtual void removeSsrc(std::uint32_t ssrc) = 0;
    virtual void checkBandwidthState() = 0;
    virtual void onRtcpPacket(const std::uint8_t* data, std::size_t length) = 0;
};

}  // namespace tlv::media
