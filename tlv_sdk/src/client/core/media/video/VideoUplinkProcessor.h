#pragma once

#include "tlv_sdk/src/client/core/media/video/Frame.h"
#include "tlv_sdk/src/client/core/media/video/ObjectPool.h"
#include "tlv_sdk/src/client/core/media/video/Packet.h"
#include "tlv_sdk/src/client/core/media/video/RtpPayloadSerializer.h"
#include "tlv_sdk/src/client/core/media/video/RtpSender.h"
#include "tlv_sdk/src/client/core/media/video/TaskWorker.h"
#include "tlv_sdk/src/client/core/media/video/VideoEncoder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tlv::media::video {

class VideoNetworkMonitor;

// Encodes, packetizes and sends one outgoing video stream: pre-processed frames are encoded
// on the processor's own worker, cut into RTP payloads and handed to the paced RTP sender;
// the sender's FEC decisions and the receiver's "RRCS" reports steer encoder and FEC.
// Every operation posts one task to the worker and returns, except getStats, which waits.
class VideoUplinkProcessor : public std::enable_shared_from_this<VideoUplinkProcessor> {
public:
    struct Settings {
        std::uint32_t ssrc = 0;
        std::uint8_t redPayloadType = 116;
        std::uint8_t mediaPayloadType = 100;
        std::uint8_t fecPayloadType = 117;
        std::uint32_t targetBitrate = 500;  // kbit/s
        std::uint32_t complexity = 0;       // the encoder's CPU-used value
        std::uint32_t dropFrameThreshold = 0;
        std::uint32_t resizeAllowed = 0;
        std::uint32_t maxQueueDelay = 0;  // ms of sender queue beyond which frames are skipped; 0 = none
        float pacingFactor = 1.0f;
        bool screen = false;
        std::int64_t statsWaitMicros = 2000000;  // how long getStats waits for the worker
    };

    // Times are microseconds since 1970.
    struct Stats {
        std::int64_t lastRateUpdate = 0;
        std::int64_t lastReportTime = 0;  // receiver report, from the sender
        std::int32_t lossPercent = 0;
        std::int32_t rttMs = 0;
        std::int32_t cumulativeLost = 0;
        std::int32_t jitterMs = 0;
        std::uint32_t bytesPerSecond = 0;  // every packet sent
        std::uint32_t fecBytesPerSecond = 0;
        std::int64_t processingTime = 0;  // not measured: stays 0
        std::uint32_t width = 0;          // of the last frame given to the encoder
        std::uint32_t height = 0;
        std::uint32_t psnr = 0;  // smoothed, tenths of a dB
        std::uint32_t psnrSamples = 0;  // at most 8
        std::uint32_t framesIn = 0;     // reaching the encoder since the last rate update
        std::uint32_t framesOut = 0;    // produced by the encoder since then
        std::uint32_t inputFps = 0;
        std::uint32_t outputFps = 0;
        std::int64_t lastRrcsTime = 0;
        std::int32_t rrcsValue = 0;
        std::uint32_t rateUpdates = 0;  // at most 8
    };

    using PacketCallback = RtpSender::SendCallback;

    static constexpr std::uint32_t kInitialMaxPacketSize = 1200;

    // The processor and its sender each get a worker of their own unless given one (tests
    // give workers on their clock).
    static std::shared_ptr<VideoUplinkProcessor> create(const Settings& settings, std::shared_ptr<VideoEncoder> encoder,
                                                        std::shared_ptr<RtpPayloadSerializer> serializer,
                                                        std::shared_ptr<ObjectPool<Frame>> framePool,
                                                        std::shared_ptr<ObjectPool<Packet>> packetPool,
                                                        std::shared_ptr<VideoNetworkMonitor> networkMonitor,
                                                        std::shared_ptr<TaskWorker> worker = {},
                                                        std::shared_ptr<TaskWorker> senderWorker = {});
    ~VideoUplinkProcessor();

    VideoUplinkProcessor(const VideoUplinkProcessor&) = delete;
    VideoUplinkProcessor& operator=(const VideoUplinkProcessor&) = delete;

    // Installed by the stream before frames flow; runs on the sender's worker.
    void setPacketCallback(PacketCallback callback) { packetCallback_ = std::move(callback); }

    // With two frames already waiting for the worker the frame goes straight back to the pool.
    void processFrame(std::shared_ptr<Frame> frame);
    void onRtcpPacket(const Packet& packet);
    void setBitrate(std::uint32_t kbps);
    void setMaxPacketSize(std::uint32_t bytes);
    void setEncoderComplexity(std::uint32_t complexity);
    void requestKeyFrame();
    void refreshRtcp();
    void setFecAllowed(bool allowed);
    void setFecProtection(std::uint32_t redundancy);
    void setFecMaxDelay(std::uint32_t ms);
    void setFecBurstProtection(std::uint32_t burst);
    void setRedEnabled(bool enabled);
    // Empties the sender, resets the encoder and clears the statistics.
    void stop();
    // Waits up to statsWaitMicros; on time-out answers what the snapshot had written (zeros).
    Stats getStats();

private:
    VideoUplinkProcessor(const Settings& settings, std::shared_ptr<VideoEncoder> encoder,
                         std::shared_ptr<RtpPayloadSerializer> serializer, std::shared_ptr<ObjectPool<Frame>> framePool,
                         std::shared_ptr<ObjectPool<Packet>> packetPool, std::shared_ptr<TaskWorker> worker);

    void init(std::shared_ptr<VideoNetworkMonitor> networkMonitor, std::shared_ptr<TaskWorker> senderWorker);
    // Runs `work` on the worker with this processor, unless the processor is gone by then.
    void postTask(std::function<void(VideoUplinkProcessor&)> work);

    void encode(const std::shared_ptr<Frame>& frame);
    std::optional<ActiveMap> changeMap(const Frame& frame) const;
    void onEncodedFrame(FrameWithPartitions& frame);
    void updateRates();
    void onRtcp(const std::shared_ptr<Packet>& packet);
    void setFecOn(bool on);
    void setFecOverhead(float ratio);
    void applyEncoderBitrate();
    void applyRates();

    const Settings settings_;
    const std::shared_ptr<VideoEncoder> encoder_;
    const std::shared_ptr<RtpPayloadSerializer> serializer_;
    const std::shared_ptr<ObjectPool<Frame>> framePool_;
    const std::shared_ptr<ObjectPool<Packet>> packetPool_;
    std::shared_ptr<Frame> previousFrame_;
    PacketCallback packetCallback_;
    Stats stats_;
    std::mutex pendingMutex_;
    std::uint32_t pending_ = 0;  // frames posted to the worker and not yet processed
    bool fecOn_ = false;
    float fecOverhead_ = 0;
    std::int64_t lastHighRrcsTime_ = 0;  // monotonic; 0 = none yet
    std::int64_t rateWindowStart_ = 0;   // monotonic; 0 = no window yet
    std::uint32_t targetBitrate_ = 0;
    std::shared_ptr<TaskWorker> worker_;
    std::shared_ptr<RtpSender> sender_;
};

}  // namespace tlv::media::video
