#pragma once

#include "tlv_sdk/src/client/core/logic/records/MediaStats.h"
#include "tlv_sdk/src/client/core/media/CpuUsage.h"
#include "tlv_sdk/src/client/core/media/FrameRateFilter.h"
#include "tlv_sdk/src/client/core/media/video/PreProcessorYuv.h"
#include "tlv_sdk/src/client/core/media/video/RtcpFeedbackReceiver.h"
#include "tlv_sdk/src/client/core/media/video/VideoUplinkProcessor.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace tlv::media::video {

class VideoNetworkMonitor;

// One outgoing video stream (camera or screen) with its own SSRC: captured frames pass a
// frame-rate filter and the pre-processor on the capture thread and go to the processor,
// which encodes, packetizes and sends them; RTCP feedback about the stream turns into
// key-frame requests or reaches the processor. One mutex serializes every operation.
class VideoUplinkStream : public std::enable_shared_from_this<VideoUplinkStream> {
public:
    struct Configuration {
        std::uint16_t width = 0;
        std::uint16_t height = 0;
        std::uint16_t frameRate = 0;
        bool highQuality = false;
    };

    using PacketCallback = VideoUplinkProcessor::PacketCallback;

    // Score 0..100 of the sending conditions: machine load (percent) and the receiver's
    // queueing statistic both cost quadratically.
    static std::uint16_t qualityScore(std::int32_t totalCpu, std::int32_t queueDelay);

    // `processorSettings` carry the encoder and sender settings; SSRC and core count are
    // filled in here.
    static std::shared_ptr<VideoUplinkStream> create(std::uint8_t layer, std::uint32_t ssrc,
                                                     std::shared_ptr<CpuUsage> cpuUsage,
                                                     std::shared_ptr<VideoNetworkMonitor> networkMonitor,
                                                     std::shared_ptr<ObjectPool<Frame>> framePool,
                                                     std::shared_ptr<VideoEncoder> encoder,
                                                     std::shared_ptr<RtpPayloadSerializer> serializer,
                                                     std::shared_ptr<ObjectPool<Packet>> packetPool,
                                                     VideoUplinkProcessor::Settings processorSettings,
                                                     const Configuration& configuration);
    ~VideoUplinkStream();

    VideoUplinkStream(const VideoUplinkStream&) = delete;
    VideoUplinkStream& operator=(const VideoUplinkStream&) = delete;

    void connect(const Configuration& configuration);
    void start();
    void stop();
    bool isActive();
    // Runs on the sender's worker; may be replaced while packets flow.
    void setPacketCallback(PacketCallback callback);

    void onFrame(const Frame& captured);
    void onRtcpPacket(const Packet& packet);

    // A frame rate of 0 and a size of 0 x 0 leave the filter and the pre-processor alone.
    void reconfigure(std::int32_t width, std::int32_t height, std::int32_t frameRate);
    void setBitrate(std::uint32_t kbps);
    void setMaxPacketSize(std::uint16_t bytes);
    void setEncoderComplexity(std::int32_t complexity);
    void requestKeyFrame();
    void refreshRtcp();
    void setFecAllowed(bool allowed);
    void setFecProtection(std::int32_t redundancy);
    void setFecMaxDelay(std::int32_t ms);
    void setFecBurstProtection(std::int32_t burst);
    void setRedEnabled(bool enabled);

    // Waits for the processor's snapshot (at most its time-out).
    MediaStats getStats();
    // The getters answer 0 while the stream is not active.
    std::uint16_t getPsnr();             // whole dB
    std::uint16_t getSentKbps();
    std::uint16_t getInputFrameRate();   // frames reaching the encoder per second
    std::uint16_t getFrameRate();        // frames captured per second

private:
    VideoUplinkStream(std::uint8_t layer, std::uint32_t ssrc, std::shared_ptr<CpuUsage> cpuUsage,
                      std::shared_ptr<VideoNetworkMonitor> networkMonitor, std::shared_ptr<ObjectPool<Frame>> framePool);

    void logUnexpected(const Packet& packet) const;

    const std::uint8_t layer_;
    const std::uint32_t ssrc_;
    std::mutex mutex_;
    bool active_ = false;
    const std::shared_ptr<CpuUsage> cpuUsage_;
    const std::shared_ptr<VideoNetworkMonitor> networkMonitor_;
    FrameRateFilter frameRateFilter_{0};
    RtcpFeedbackReceiver feedbackReceiver_;
    PreProcessorYuv preProcessor_{true};  // captured RGB comes bottom-up
    const std::shared_ptr<ObjectPool<Frame>> framePool_;
    // Read on the sender's worker without the stream's mutex, which may be waiting for that worker.
    std::shared_ptr<const PacketCallback> packetCallback_;
    std::shared_ptr<VideoUplinkProcessor> processor_;
};

}  // namespace tlv::media::video
