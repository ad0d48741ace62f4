#pragma once

#include "tlv_sdk/src/client/core/media/video/FecEncoder.h"
#include "tlv_sdk/src/client/core/media/video/ObjectPool.h"
#include "tlv_sdk/src/client/core/media/video/Packet.h"
#include "tlv_sdk/src/client/core/media/video/RtpPacketizer.h"
#include "tlv_sdk/src/client/core/media/video/TaskWorker.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace tlv::media::video {

class VideoNetworkMonitor;

// Paces the RTP packets of one outgoing video stream: a 5 ms tick releases queued packets
// within a byte budget from the target rate, the reporter writes their RTP headers, a RED
// header and the transmission time offset are added, Reed-Solomon repair packets protect
// them when FEC is on, padding fills spare capacity, and receiver and extended reports
// steer FEC. All state lives on the sender's own worker; every operation posts to it,
// except getQueueDelay, and getStats and stop, which wait for their answer.
class RtpSender : public std::enable_shared_from_this<RtpSender> {
public:
    struct Counter {
        std::uint32_t count = 0;
        std::uint32_t perSecond = 0;
    };

    struct Stats {
        std::int64_t lastReportTime = 0;  // µs since 1970
        std::int32_t lossPercent = 0;
        std::int32_t rttMs = 0;
        std::int32_t cumulativeLost = 0;
        std::int32_t jitterMs = 0;
        Counter bytes;  // every packet sent
        Counter fecBytes;
        Counter mediaPackets;
        Counter mediaBytes;
        Counter paddingPackets;
        Counter paddingBytes;
        Counter frames;  // changes of capture time
        std::int64_t lastRateUpdate = 0;
        std::int32_t rateUpdates = 0;  // at most 8
    };

    using SendCallback = std::function<void(const Packet&)>;
    using FecSwitchCallback = std::function<void(bool on)>;
    using FecRatioCallback = std::function<void(float ratio)>;

    static constexpr std::int64_t kTickMicros = 5000;

    static std::shared_ptr<RtpSender> create(std::uint32_t ssrc, std::uint8_t redPayloadType,
                                             std::uint8_t mediaPayloadType, std::uint8_t fecPayloadType,
                                             std::shared_ptr<ObjectPool<Packet>> packetPool,
                                             std::shared_ptr<VideoNetworkMonitor> networkMonitor,
                                             std::shared_ptr<TaskWorker> worker = {});
    ~RtpSender();

    RtpSender(const RtpSender&) = delete;
    RtpSender& operator=(const RtpSender&) = delete;

    // Takes ownership of the packet (header room reserved in front of its payload).
    void enqueue(std::shared_ptr<Packet> packet);
    // A copy is read on the worker: receiver reports and extended reports.
    void onRtcpPacket(const Packet& packet);
    void setRates(std::int32_t targetKbps, std::int32_t paddingKbps);
    void setMaxPacketSize(std::int32_t bytes);
    void setPacingFactor(float factor);  // applies from the next setRates
    void setPaddingAllowed(bool allowed);
    void setFecAllowed(bool allowed);
    void setFecEnabled(bool on);
    void setFecProtection(std::uint32_t redundancy);
    void setFecMaxDelay(std::uint32_t ms);
    void setFecBurstProtection(std::uint32_t burst);
    // The next packet sent is preceded by a sender report.
    void refreshRtcp();

    // Milliseconds the oldest queued packet has waited since capture; read on the caller's thread.
    std::uint32_t getQueueDelay() const;
    // Waits up to 2 s for the worker; on time-out the result is empty.
    Stats getStats();
    // Cancels pacing, drops the queue and clears the statistics; waits up to 2 s. The sender
    // stays usable: the next enqueue restarts pacing.
    void stop();

    // Installed before the first packet, by the stream's owner.
    void setSendCallback(SendCallback callback);
    void setFecSwitchCallback(FecSwitchCallback callback);
    void setFecRatioCallback(FecRatioCallback callback);

private:
    struct Bucket {
        std::int32_t rate = 0;   // kbit/s
        std::int32_t level = 0;  // bytes
    };

    RtpSender(std::uint32_t ssrc, std::uint8_t redPayloadType, std::uint8_t mediaPayloadType,
              std::uint8_t fecPayloadType, std::shared_ptr<ObjectPool<Packet>> packetPool,
              std::shared_ptr<VideoNetworkMonitor> networkMonitor, std::shared_ptr<TaskWorker> worker);

    // Runs `work` on the worker with this sender, unless the sender is gone by then.
    void postTask(std::function<void(RtpSender&)> work);
    // Runs `work` on the worker and waits for it up to 2 s; false on time-out.
    bool runAndWait(std::function<void(RtpSender&)> work, bool urgent);

    void onEnqueue(std::shared_ptr<Packet> packet);
    void onTick();
    void sendLoop();
    void charge(std::uint32_t bytes);
    void sendMedia(const std::shared_ptr<Packet>& packet);
    bool sendPadding();
    void onStampedMedia(const std::shared_ptr<Packet>& packet);
    void onStampedFec(const std::shared_ptr<Packet>& packet);
    void stampOffsetAndSend(Packet& packet);
    void send(const Packet& packet);
    void updateRates(std::int64_t now);
    void onReceiverReport(std::int32_t cumulativeLost, std::int32_t fractionLost, std::int32_t jitter, std::int32_t rtt);
    void onExtendedReport(const Packet& packet);
    void controlFec();
    std::uint32_t computeFecRedundancy() const;
    void applyFecEnabled(bool on);
    void stopNow();
    // Wall clock: for capture times and the times in the statistics.
    std::int64_t now() const { return worker_->now(); }
    // For intervals: pacing, rate windows, loss averages.
    std::int64_t monotonicNow() const { return worker_->monotonicNow(); }
    // Weight of a new sample in a loss average last updated at `lastTime`.
    float sampleWeight(std::int64_t lastTime, std::int64_t time) const;

    const std::uint32_t ssrc_;
    const std::uint8_t redPayloadType_;
    const std::uint8_t mediaPayloadType_;
    const std::uint8_t fecPayloadType_;
    const std::shared_ptr<ObjectPool<Packet>> packetPool_;
    Bucket sendBucket_{2000, 0};
    Bucket paddingBucket_;
    const std::shared_ptr<VideoNetworkMonitor> networkMonitor_;
    std::int32_t maxPacketSize_ = 1200;
    bool paddingAllowed_ = false;
    bool paddingActive_ = false;
    float pacingFactor_ = 1.0f;
    std::int32_t pacerTimer_ = 0;
    mutable std::mutex queueMutex_;
    std::deque<std::shared_ptr<Packet>> readyQueue_;  // repair packets, ahead of further media
    std::deque<std::shared_ptr<Packet>> mediaQueue_;  // guarded by queueMutex_
    std::uint64_t lastMediaTime_ = 0;
    bool lastMediaEndedFrame_ = false;
    std::int64_t lastTickTime_ = 0;  // monotonic
    RtpPacketizer reporter_;
    FecEncoder fecEncoder_;
    SendCallback sendCallback_;
    Stats stats_;
    std::int64_t rateWindowStart_ = 0;  // monotonic; 0 = no window yet
    bool fecAllowed_ = false;
    bool fecEnabled_ = false;
    float lossAverage_ = 0;  // percent
    std::int64_t lossAverageTime_ = 0;  // monotonic
    float xrLossAverage_ = 0;  // percent
    std::int64_t xrLossAverageTime_ = 0;  // monotonic
    FecSwitchCallback fecSwitchCallback_;
    FecRatioCallback fecRatioCallback_;
    // Its own unless one is given (tests give one with their clock); stopped first on destruction.
    std::shared_ptr<TaskWorker> worker_;
};

}  // namespace tlv::media::video
