#pragma once

#include "tlv_sdk/src/client/core/media/video/CpuAdaptation.h"
#include "tlv_sdk/src/client/core/media/video/Packet.h"
#include "tlv_sdk/src/client/core/media/video/TaskWorker.h"
#include "tlv_sdk/src/client/core/media/video/VideoRateAdaptation.h"

#include "tlv_sdk/src/common/ratecontrol/SenderRateControl.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace tlv::media::video {

// The video channel's rate adaptation: REMB, receiver and extended reports feed a bandwidth
// estimate, which is bounded by a bitrate window for the picture size and frame rate; the
// frame rate follows what the encoder gets and the CPU allows. Congestion is reported with
// hysteresis. Everything but stop, the callback setters and addProfile runs on its worker.
class VideoQualityController : public VideoRateAdaptation,
                               public std::enable_shared_from_this<VideoQualityController> {
public:
    static constexpr int kCongestionCode = 5;
    static constexpr std::int64_t kEstimateTimeoutMicros = 5000000;

    // Bitrate window in kbit/s for w x h at f frames per second.
    static std::int32_t upperBitrate(std::int32_t width, std::int32_t height, std::int32_t fps);
    static std::int32_t lowerBitrate(std::int32_t width, std::int32_t height, std::int32_t fps);

    // A worker of its own unless one is given (tests give one on their clock).
    static std::shared_ptr<VideoQualityController> create(std::shared_ptr<CpuAdaptation> cpuAdaptation,
                                                          std::shared_ptr<TaskWorker> worker = {});
    ~VideoQualityController() override;

    VideoQualityController(const VideoQualityController&) = delete;
    VideoQualityController& operator=(const VideoQualityController&) = delete;

    void stop() override;
    void setCongestionCallback(CongestionCallback callback) override { congestionCallback_ = std::move(callback); }
    void setApplyCallback(ApplyCallback callback) override { applyCallback_ = std::move(callback); }
    void setLayerStateCallback(LayerStateCallback callback) override { layerStateCallback_ = std::move(callback); }
    void setBandwidthStateCallback(BandwidthStateCallback callback) override {
        bandwidthStateCallback_ = std::move(callback);
    }
    void addProfile(const std::string& name, std::shared_ptr<AdaptationProfile> profile) override;
    void selectProfile(const std::string& name) override;
    void restart() override;
    void setMediaTransportType(MediaTransportType type) override;
    void setVideoFormat(std::int32_t width, std::int32_t height, std::int32_t fps) override;
    void addSsrc(std::uint32_t ssrc) override;
    void removeSsrc(std::uint32_t ssrc) override;
    void checkBandwidthState() override;
    void onRtcpPacket(const std::uint8_t* data, std::size_t length) override;

private:
    VideoQualityController(std::shared_ptr<CpuAdaptation> cpuAdaptation, std::shared_ptr<TaskWorker> worker);

    // Runs `work` on the worker with this controller, unless the controller is gone by then.
    void postTask(std::function<void(VideoQualityController&)> work);

    void onFeedback(const Packet& packet);
    void onEstimateTimeout();
    void armEstimateTimeout();
    void adapt(std::int32_t estimateKbps);
    void onCongestionCheck(std::int32_t estimateKbps);
    LayerState layerState() const;

    SenderRateControl estimator_;
    const std::shared_ptr<CpuAdaptation> cpuAdaptation_;
    std::shared_ptr<TaskWorker> worker_;
    std::map<std::string, std::shared_ptr<AdaptationProfile>> profiles_;
    std::shared_ptr<AdaptationProfile> activeProfile_;
    MediaTransportType transportType_ = MEDIA_TRANSPORT_TYPE_NOT_CONNECTED;
    std::int32_t timeoutTimer_ = 0;
    std::int32_t maxBitrate_ = 4096;
    std::int32_t maxFps_ = 30;
    std::int32_t width_ = 1280;
    std::int32_t height_ = 720;
    std::int32_t currentBitrate_ = 4096;
    std::int32_t currentFps_ = 30;
    std::int64_t lastFpsChange_ = 0;  // monotonic; 0 = none yet
    bool restartPending_ = true;
    std::int64_t restartTime_ = 0;  // monotonic; 0 = no hold
    std::int32_t congestionCount_ = 0;
    bool congested_ = false;
    CongestionCallback congestionCallback_;
    ApplyCallback applyCallback_;
    LayerStateCallback layerStateCallback_;
    BandwidthStateCallback bandwidthStateCallback_;
};

}  // namespace tlv::media::video
