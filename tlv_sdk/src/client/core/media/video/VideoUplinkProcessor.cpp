/*
 * Carries captured frames to RTP packets: processFrame queues a frame, the worker encodes it, the
 * encoder's callback passes the result to the serializer, and the serializer's packets go to the
 * RtpSender, which hands them to packetCallback_. RTCP comes back through onRtcpPacket and steers
 * forward error correction, whose overhead is taken out of the encoder's bitrate. Public setters
 * post tasks, so encoder, serializer and rate state change on one worker; only the pending count
 * has a lock. The collaborators are wired in init, after a shared pointer owns the object.
 */
#include "tlv_sdk/src/client/core/media/video/VideoUplinkProcessor.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>

namespace tlv::media::video {
namespace {

constexpr std::uint32_t kMaxPendingFrames = 2;
constexpr std::uint32_t kMinQueueDelayLimit = 100;  // ms
constexpr std::uint32_t kMinBitrate = 64;           // kbit/s
constexpr std::uint32_t kRedHeaderRoom = 21;        // RTP header, send-time extension, RED byte
// One byte less than with RED, whose header byte is then absent.
constexpr std::uint32_t kPlainHeaderRoom = 20;
constexpr std::uint32_t kFecMinPacketsPerFrame = 4;
constexpr std::int64_t kRateIntervalMicros = 2000000;
constexpr std::uint32_t kMaxRateUpdates = 8;
constexpr std::uint32_t kMaxPsnrSamples = 8;
constexpr std::int32_t kHighRrcs = 12;
constexpr std::uint32_t kLowBitrateForFec = 128;  // kbit/s
constexpr std::int64_t kFecBlockAfterHighRrcsMicros = 10000000;
constexpr float kFecOverheadPerRatio = 1.5f;
constexpr int kMacroblock = 16;

// Where the worker's snapshot meets the waiting caller, who may have given up by then.
struct StatsHandOver {
    std::mutex mutex;
    std::condition_variable condition;
    VideoUplinkProcessor::Stats stats;
    // Lets the waiting caller tell a finished snapshot from a spurious wake-up, and see one that
    // was ready before the wait began.
    bool done = false;
};

}  // namespace

std::shared_ptr<VideoUplinkProcessor> VideoUplinkProcessor::create(
    const Settings& settings, std::shared_ptr<VideoEncoder> encoder, std::shared_ptr<RtpPayloadSerializer> serializer,
    std::shared_ptr<ObjectPool<Frame>> framePool, std::shared_ptr<ObjectPool<Packet>> packetPool,
    std::shared_ptr<VideoNetworkMonitor> networkMonitor, std::shared_ptr<TaskWorker> worker,
    std::shared_ptr<TaskWorker> senderWorker) {
    std::shared_ptr<VideoUplinkProcessor> processor(new VideoUplinkProcessor(settings, std::move(encoder),
                                                                             std::move(serializer), std::move(framePool),
                                                                             std::move(packetPool), std::move(worker)));
    // Cannot be done in the constructor: init takes weak_from_this, which is empty until a shared
    // pointer owns the object.
    processor->init(std::move(networkMonitor), std::move(senderWorker));
    return processor;
}

VideoUplinkProcessor::VideoUplinkProcessor(const Settings& settings, std::shared_ptr<VideoEncoder> encoder,
                                           std::shared_ptr<RtpPayloadSerializer> serializer,
                                           std::shared_ptr<ObjectPool<Frame>> framePool,
                                           std::shared_ptr<ObjectPool<Packet>> packetPool,
                                           std::shared_ptr<TaskWorker> worker)
    : settings_(settings),
      encoder_(std::move(encoder)),
      serializer_(std::move(serializer)),
      framePool_(std::move(framePool)),
      packetPool_(std::move(packetPool)),
      worker_(worker ? std::move(worker) : TaskWorker::create("video encode")) {}

VideoUplinkProcessor::~VideoUplinkProcessor() {
    // Nothing of this object runs once its worker is gone.
    worker_.reset();
}

void VideoUplinkProcessor::init(std::shared_ptr<VideoNetworkMonitor> networkMonitor,
                                std::shared_ptr<TaskWorker> senderWorker) {
    sender_ = RtpSender::create(settings_.ssrc, settings_.redPayloadType, settings_.mediaPayloadType,
                                settings_.fecPayloadType, packetPool_, std::move(networkMonitor),
                                std::move(senderWorker));
    serializer_->setPayloadTypes(settings_.mediaPayloadType, settings_.redPayloadType);

    // The processor owns the encoder and the sender, so a strong pointer in their callbacks would
    // form a cycle and none of them would ever be freed.
    const std::weak_ptr<VideoUplinkProcessor> weak = weak_from_this();
    encoder_->setFrameCallback([weak](FrameWithPartitions& frame) {
        if (const auto self = weak.lock()) {
            self->onEncodedFrame(frame);
        }
    });
    VideoEncoderSettings encoderSettings;
    // One thread at every size we send, whatever the cores: libvpx's workers spin-wait for each
    // other, so from 640x480 to 1280x720 a second or third thread cost several times the
    // processor time of one and, with other work on the machine, made each frame later.
    encoderSettings.threads = 1;
    encoderSettings.targetBitrate = settings_.targetBitrate;
    encoderSettings.cpuUsed = settings_.complexity;
    encoderSettings.outputPartitions = true;
    encoderSettings.dropFrameThreshold = settings_.dropFrameThreshold;
    encoderSettings.resizeAllowed = settings_.resizeAllowed;
    // Screen content stays sharp: text suffers more from coarse quantizers than motion does.
    encoderSettings.minQuantizer = settings_.screen ? 20 : 2;
    encoderSettings.maxQuantizer = settings_.screen ? 30 : 56;
    encoder_->configure(encoderSettings);

    // Must be set before applyRates below, which reads it. The encoder has already received the
    // same figure through its settings.
    targetBitrate_ = settings_.targetBitrate;
    serializer_->setPacketPool(packetPool_);
    serializer_->setPacketCallback([sender = std::weak_ptr<RtpSender>(sender_)](const std::shared_ptr<Packet>& packet) {
        if (const auto alive = sender.lock()) {
            alive->enqueue(packet);
        }
    });
    serializer_->configure(kInitialMaxPacketSize, kRedHeaderRoom, true);

    sender_->setSendCallback([weak](const Packet& packet) {
        if (const auto self = weak.lock(); self && self->packetCallback_) {
            self->packetCallback_(packet);
        }
    });
    sender_->setFecSwitchCallback([weak](bool on) {
        if (const auto self = weak.lock()) {
            // Posted, not called directly, so that the FEC state is changed on the worker
            // whichever thread the sender calls from.
            self->postTask([on](VideoUplinkProcessor& processor) { processor.setFecOn(on); });
        }
    });
    sender_->setFecRatioCallback([weak](float ratio) {
        if (const auto self = weak.lock()) {
            self->postTask([ratio](VideoUplinkProcessor& processor) { processor.setFecOverhead(ratio); });
        }
    });
    // The factor scales the rates set after it: first, so that it paces the first frames too.
    sender_->setPacingFactor(settings_.pacingFactor);
    applyRates();
    sender_->setMaxPacketSize(static_cast<std::int32_t>(kInitialMaxPacketSize));
    sender_->setPaddingAllowed(true);
    sender_->setFecAllowed(true);
}

void VideoUplinkProcessor::postTask(std::function<void(VideoUplinkProcessor&)> work) {
    worker_->post([weak = weak_from_this(), work = std::move(work)] {
        if (const auto self = weak.lock()) {
            work(*self);
        }
    });
}

void VideoUplinkProcessor::processFrame(std::shared_ptr<Frame> frame) {
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        // The count includes the frame being encoded, so with one in work and one waiting the
        // third goes straight back to the pool. Dropping here bounds the delay when the encoder
        // falls behind the camera.
        if (pending_ >= kMaxPendingFrames) {
            framePool_->release(std::move(frame));
            return;
        }
        ++pending_;
    }
    postTask([frame = std::move(frame)](VideoUplinkProcessor& self) {
        // The slot is given back only after encoding ends. Freeing it earlier would let one more
        // frame queue up.
        self.encode(frame);
        std::lock_guard<std::mutex> lock(self.pendingMutex_);
        --self.pending_;
    });
}

void VideoUplinkProcessor::encode(const std::shared_ptr<Frame>& frame) {
    // Comes before the count, so that this frame belongs to the window that may just have been
    // opened.
    updateRates();
    ++stats_.framesIn;
    stats_.width = static_cast<std::uint32_t>(frame->width);
    stats_.height = static_cast<std::uint32_t>(frame->height);
    // Skips encoding while the sender's queue is too long, as new packets would only add to the
    // delay. 0 switches the test off, and a limit under 100 ms acts as 100. The skipped frame is
    // already counted in framesIn, so input and output rates drift apart.
    if (settings_.maxQueueDelay != 0 &&
        sender_->getQueueDelay() >= std::max(settings_.maxQueueDelay, kMinQueueDelayLimit)) {
        framePool_->release(frame);
        return;
    }
    const std::optional<ActiveMap> map = changeMap(*frame);
    if (encoder_->encode(*frame, map ? &*map : nullptr)) {
        // The accepted frame stays out of the pool as the reference for changeMap, and the one
        // before it goes back. A refused frame must not become the reference: its changes never
        // reached the encoder, and the next map would miss them.
        framePool_->release(std::move(previousFrame_));
        previousFrame_ = frame;
    } else {
        framePool_->release(frame);
    }
}

// Screen content: only the macroblocks whose luma changed since the last accepted frame.
std::optional<ActiveMap> VideoUplinkProcessor::changeMap(const Frame& frame) const {
    // Without a previous picture of the same size there is nothing to compare, and no map means
    // the encoder gets the whole frame as usual.
    if (!settings_.screen || !previousFrame_ || previousFrame_->width != frame.width ||
        previousFrame_->height != frame.height) {
        return std::nullopt;
    }
    ActiveMap map;
    // Partial blocks at the edges count as whole ones: 1080 lines give (1080 + 15) / 16 = 68 rows,
    // and 1000 pixels give 63 columns.
    map.rows = static_cast<std::uint32_t>((frame.height + kMacroblock - 1) / kMacroblock);
    map.columns = static_cast<std::uint32_t>((frame.width + kMacroblock - 1) / kMacroblock);
    map.map.assign(map.rows * map.columns, 0);
    const Frame& previous = *previousFrame_;
    for (int y = 0; y < frame.height; ++y) {
        // Each frame is walked by its own stride, since two pictures of equal width may be padded
        // differently.
        const std::uint8_t* now = frame.planes[0] + y * frame.strides[0];
        const std::uint8_t* before = previous.planes[0] + y * previous.strides[0];
        std::uint8_t* row = map.map.data() + (y / kMacroblock) * map.columns;
        for (int x = 0; x < frame.width; x += kMacroblock) {
            std::uint8_t& changed = row[x / kMacroblock];
            // The last block may be narrower: at width 1000 it starts at 992 and only 8 bytes are
            // compared, which keeps the read inside the line. A block already marked is not
            // compared again on its further lines.
            const int length = std::min(kMacroblock, frame.width - x);
            if (!changed && !std::equal(now + x, now + x + length, before + x)) {
                changed = 1;
            }
        }
    }
    return map;
}

void VideoUplinkProcessor::onEncodedFrame(FrameWithPartitions& frame) {
    ++stats_.framesOut;
    if (stats_.psnrSamples == 0) {
        stats_.psnr = frame.psnr;
    } else {
        const std::int32_t current = static_cast<std::int32_t>(stats_.psnr);
        // Moves a sixteenth of the way to the new value: from 40, a sample of 72 gives 42. The
        // shift rounds down, so a rise of less than 16 changes nothing, while a drop takes off at
        // least 1. The signed casts are needed for that drop.
        stats_.psnr = static_cast<std::uint32_t>(current + ((static_cast<std::int32_t>(frame.psnr) - current) >> 4));
    }
    stats_.psnrSamples = std::min(stats_.psnrSamples + 1, kMaxPsnrSamples);
    serializer_->serialize(frame);
}

// Every 2 s the frame counters become rates, each averaged with the one before.
void VideoUplinkProcessor::updateRates() {
    const std::int64_t now = worker_->monotonicNow();
    // The first call, and the first after stop, only opens the window.
    if (rateWindowStart_ == 0) {
        rateWindowStart_ = now;
        stats_.lastRateUpdate = worker_->now();
        return;
    }
    const std::int64_t elapsed = now - rateWindowStart_;
    if (elapsed < kRateIntervalMicros) {
        return;
    }
    const auto smooth = [&](std::uint32_t& counter, std::uint32_t& rate) {
        // Scales the count to exactly 2 seconds and leaves the remainder for the next window. 63
        // frames in 2.1 s give 60 and keep 3; (60 + 1) / 2 is 30 per second, and with a former
        // rate of 20 the result is 25. The first rate is taken without averaging.
        const std::uint64_t inInterval =
            static_cast<std::uint64_t>(counter) * kRateIntervalMicros / static_cast<std::uint64_t>(elapsed);
        counter -= static_cast<std::uint32_t>(inInterval);
        auto value = static_cast<std::int32_t>((inInterval + 1) / 2);
        if (stats_.rateUpdates > 0) {
            value = static_cast<std::int32_t>(rate) + ((value - static_cast<std::int32_t>(rate)) >> 1);
        }
        rate = static_cast<std::uint32_t>(value);
    };
    smooth(stats_.framesIn, stats_.inputFps);
    smooth(stats_.framesOut, stats_.outputFps);
    // Raised only after both rates are done, so that each of them sees the same first-time case.
    stats_.rateUpdates = std::min(stats_.rateUpdates + 1, kMaxRateUpdates);
    rateWindowStart_ = now;
    stats_.lastRateUpdate = worker_->now();
}

void VideoUplinkProcessor::onRtcpPacket(const Packet& packet) {
    // The caller's packet may not outlast this call, so the task gets a pooled copy, which onRtcp
    // gives back.
    std::shared_ptr<Packet> copy = packetPool_->acquire();
    copy->assign(packet);
    postTask([copy](VideoUplinkProcessor& self) { self.onRtcp(copy); });
}

void VideoUplinkProcessor::onRtcp(const std::shared_ptr<Packet>& packet) {
    // RRCS application packets are used up here, and all other RTCP goes to the sender. Only the
    // first four bytes of the body are read, as a signed number; a shorter body is ignored.
    if (utils::rtp::isRtcpAppWithName(packet->data, packet->size, "RRCS")) {
        const utils::rtp::RtcpBody body = utils::rtp::getRtcpBody(packet->data, packet->size);
        if (body.data != nullptr && body.length >= 4) {
            const auto value = static_cast<std::int32_t>(utils::rtp::readU32(body.data));
            stats_.lastRrcsTime = worker_->now();
            stats_.rrcsValue = value;
            // The sign does not matter: 13 and -13 both count as high, 12 does not. A high value
            // bars FEC from being switched on for 10 seconds, but FEC already running is switched
            // off only when the target is under 128 kbit/s.
            if (std::abs(value) > kHighRrcs) {
                lastHighRrcsTime_ = worker_->monotonicNow();
                if (targetBitrate_ < kLowBitrateForFec) {
                    postTask([](VideoUplinkProcessor& self) { self.setFecOn(false); });
                }
            }
        }
    } else {
        sender_->onRtcpPacket(*packet);
    }
    packetPool_->release(packet);
}

void VideoUplinkProcessor::setFecOn(bool on) {
    if (on == fecOn_) {
        return;
    }
    // FEC adds load: not before the streamer has reported on the path, nor soon after it saw queueing.
    if (on && (stats_.lastRrcsTime == 0 || (lastHighRrcsTime_ != 0 && worker_->monotonicNow() - lastHighRrcsTime_ <
                                                                         kFecBlockAfterHighRrcsMicros))) {
        return;
    }
    fecOn_ = on;
    // Serializer and sender switch together: with FEC on, frames are to be split into at least 4
    // packets, and with it off that minimum is lifted.
    serializer_->setMinPacketsPerFrame(fecOn_ ? kFecMinPacketsPerFrame : 0);
    sender_->setFecEnabled(fecOn_);
}

void VideoUplinkProcessor::setFecOverhead(float ratio) {
    fecOverhead_ = ratio * kFecOverheadPerRatio;
    applyEncoderBitrate();
}

void VideoUplinkProcessor::applyEncoderBitrate() {
    // FEC is paid for out of the target. A ratio of 0.25 becomes an overhead of 0.375, so of 800
    // kbit/s the encoder gets 500, while applyRates still gives the sender the full 800.
    encoder_->setBitrate(static_cast<std::uint32_t>((1.0f - fecOverhead_) * static_cast<float>(targetBitrate_)));
}

void VideoUplinkProcessor::applyRates() {
    // A target of 800 kbit/s is passed on as the pair 800 and 760.
    sender_->setRates(static_cast<std::int32_t>(targetBitrate_),
                      static_cast<std::int32_t>(static_cast<double>(targetBitrate_) * 0.95));
}

void VideoUplinkProcessor::setBitrate(std::uint32_t kbps) {
    postTask([kbps](VideoUplinkProcessor& self) {
        // Requests under 64, 0 included, become 64. Encoder and sender are then updated in the
        // same task, so no frame is encoded between the two.
        self.targetBitrate_ = std::max(kbps, kMinBitrate);
        self.applyEncoderBitrate();
        self.applyRates();
    });
}

void VideoUplinkProcessor::setMaxPacketSize(std::uint32_t bytes) {
    postTask([bytes](VideoUplinkProcessor& self) {
        // Both sides must hold the same limit, since the serializer cuts the packets that the
        // sender later works with.
        self.serializer_->setMaxPacketSize(bytes);
        self.sender_->setMaxPacketSize(static_cast<std::int32_t>(bytes));
    });
}

void VideoUplinkProcessor::setEncoderComplexity(std::uint32_t complexity) {
    postTask([complexity](VideoUplinkProcessor& self) { self.encoder_->setCpuUsage(complexity); });
}

void VideoUplinkProcessor::requestKeyFrame() {
    postTask([](VideoUplinkProcessor& self) { self.encoder_->requestKeyFrame(); });
}

void VideoUplinkProcessor::refreshRtcp() {
    postTask([](VideoUplinkProcessor& self) { self.sender_->refreshRtcp(); });
}

void VideoUplinkProcessor::setFecAllowed(bool allowed) {
    postTask([allowed](VideoUplinkProcessor& self) { self.sender_->setFecAllowed(allowed); });
}

void VideoUplinkProcessor::setFecProtection(std::uint32_t redundancy) {
    postTask([redundancy](VideoUplinkProcessor& self) { self.sender_->setFecProtection(redundancy); });
}

void VideoUplinkProcessor::setFecMaxDelay(std::uint32_t ms) {
    postTask([ms](VideoUplinkProcessor& self) { self.sender_->setFecMaxDelay(ms); });
}

void VideoUplinkProcessor::setFecBurstProtection(std::uint32_t burst) {
    postTask([burst](VideoUplinkProcessor& self) { self.sender_->setFecBurstProtection(burst); });
}

void VideoUplinkProcessor::setRedEnabled(bool enabled) {
    postTask([enabled](VideoUplinkProcessor& self) {
        // Header room and payload type change in one task, so that no frame is packed with only
        // one of them switched.
        self.serializer_->setHeaderRoom(enabled ? kRedHeaderRoom : kPlainHeaderRoom);
        self.serializer_->setUseAlternatePayloadType(enabled);
    });
}

void VideoUplinkProcessor::stop() {
    postTask([](VideoUplinkProcessor& self) {
        self.sender_->stop();
        self.encoder_->reset();
        // Clearing the statistics also clears lastRrcsTime, so FEC cannot come on again before a
        // new RRCS report. The target bitrate and the FEC state stay as they are.
        self.stats_ = Stats{};
        self.rateWindowStart_ = 0;
    });
}

VideoUplinkProcessor::Stats VideoUplinkProcessor::getStats() {
    // Shared by the caller and the task, because a caller that times out returns while the task
    // may still be queued and will write to it later.
    auto handOver = std::make_shared<StatsHandOver>();
    worker_->postUrgent([weak = weak_from_this(), handOver] {
        const auto self = weak.lock();
        if (!self) {
            // The caller is not woken in this case and waits out its full time.
            return;
        }
        const RtpSender::Stats sent = self->sender_->getStats();
        Stats& stats = self->stats_;
        stats.lastReportTime = sent.lastReportTime;
        stats.lossPercent = sent.lossPercent;
        stats.rttMs = sent.rttMs;
        stats.cumulativeLost = sent.cumulativeLost;
        stats.jitterMs = sent.jitterMs;
        stats.bytesPerSecond = sent.bytes.perSecond;
        stats.fecBytesPerSecond = sent.fecBytes.perSecond;
        // Taken only for the final copy; stats_ itself belongs to the worker and is not touched by
        // the waiting thread.
        std::lock_guard<std::mutex> lock(handOver->mutex);
        handOver->stats = stats;
        handOver->done = true;
        handOver->condition.notify_all();
    });
    std::unique_lock<std::mutex> lock(handOver->mutex);
    if (!handOver->condition.wait_for(lock, std::chrono::microseconds(settings_.statsWaitMicros),
                                      [&] { return handOver->done; })) {
        TLV_LOG_ERROR("Failed to get uplink stats");
    }
    // After a timeout this is a default-constructed Stats. The lock is still held, so a late task
    // cannot write while the result is copied.
    return handOver->stats;
}

}  // namespace tlv::media::video
