/*
 * Carries captured frames through rate filter, pre-processor and processor, and routes incoming
 * RTCP either to the feedback receiver or to the processor. Public calls take mutex_ and then
 * mostly forward to the processor, which queues the work on its own worker, so the lock is held
 * briefly except where statistics are awaited. Encoded packets come back on the sender's worker
 * through a callback that avoids mutex_. A stream is built by create(), which also wires the
 * callbacks, and stays idle until start() sets active_; frames, RTCP and some of the setters are
 * ignored before that.
 */
#include "tlv_sdk/src/client/core/media/video/VideoUplinkStream.h"

#include "tlv_sdk/src/client/core/media/video/VideoNetworkMonitor.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"

#include <algorithm>
#include <cmath>

namespace tlv::media::video {
namespace {

// RTCP packet types of feedback messages: 205 is transport-layer feedback such as NACK, 206 is
// payload-specific feedback such as PLI and FIR.
constexpr std::uint8_t kRtpfb = 205;
constexpr std::uint8_t kPsfb = 206;
constexpr std::int64_t kMicrosPerSecond = 1000000;

// Converts bytes per second to kbit/s, rounding to nearest: 62562 gives 500996 / 1000 = 500, while
// 62563 gives 501004 / 1000 = 501. The product is formed in 64 bits because eight times a large
// 32-bit rate would wrap.
std::uint16_t kbpsOf(std::uint32_t bytesPerSecond) {
    return static_cast<std::uint16_t>((static_cast<std::uint64_t>(bytesPerSecond) * 8 + 500) / 1000);
}

}  // namespace

// Each input is scaled by the value that alone brings the score to 0: 150 for load, 50 for delay.
// Load 75 with delay 25 gives shares of 0.5 and 0.5, so 100 * (1 - 0.25 - 0.25) = 50. The clamp
// must come before the cast, since converting a negative float to an unsigned type is undefined.
std::uint16_t VideoUplinkStream::qualityScore(std::int32_t totalCpu, std::int32_t queueDelay) {
    const float cpuShare = static_cast<float>(totalCpu) / 150.0f;
    const float delayShare = static_cast<float>(queueDelay) / 50.0f;
    const float score = 100.0f * (1.0f - cpuShare * cpuShare - delayShare * delayShare);
    return static_cast<std::uint16_t>(std::floor(std::clamp(score, 0.0f, 100.0f)));
}

std::shared_ptr<VideoUplinkStream> VideoUplinkStream::create(
    std::uint8_t layer, std::uint32_t ssrc, std::shared_ptr<CpuUsage> cpuUsage,
    std::shared_ptr<VideoNetworkMonitor> networkMonitor, std::shared_ptr<ObjectPool<Frame>> framePool,
    std::shared_ptr<VideoEncoder> encoder, std::shared_ptr<RtpPayloadSerializer> serializer,
    std::shared_ptr<ObjectPool<Packet>> packetPool, VideoUplinkProcessor::Settings processorSettings,
    const Configuration& configuration) {
    // The pool and the monitor are copied here because they are moved into the processor below;
    // swapping the two steps would leave the stream with null pointers. Plain new is used because
    // the constructor is private and out of reach for make_shared.
    std::shared_ptr<VideoUplinkStream> stream(
        new VideoUplinkStream(layer, ssrc, cpuUsage, networkMonitor, framePool));
    // Overrides whatever SSRC the caller put in the settings, so the processor sends under the
    // same one that the stream reports and removes from the monitor.
    processorSettings.ssrc = ssrc;
    stream->processor_ = VideoUplinkProcessor::create(processorSettings, std::move(encoder), std::move(serializer),
                                                      std::move(framePool), std::move(packetPool),
                                                      std::move(networkMonitor));
    // Cannot move into the constructor: connect() needs processor_ set, and its weak_from_this()
    // yields an empty pointer until a shared_ptr owns the stream.
    stream->connect(configuration);
    return stream;
}

VideoUplinkStream::VideoUplinkStream(std::uint8_t layer, std::uint32_t ssrc, std::shared_ptr<CpuUsage> cpuUsage,
                                     std::shared_ptr<VideoNetworkMonitor> networkMonitor,
                                     std::shared_ptr<ObjectPool<Frame>> framePool)
    : layer_(layer),
      ssrc_(ssrc),
      cpuUsage_(std::move(cpuUsage)),
      networkMonitor_(std::move(networkMonitor)),
      framePool_(std::move(framePool)) {}

VideoUplinkStream::~VideoUplinkStream() {
    if (networkMonitor_) {
        networkMonitor_->removeUplink(ssrc_);
    }
}

void VideoUplinkStream::connect(const Configuration& configuration) {
    std::lock_guard<std::mutex> lock(mutex_);
    frameRateFilter_.setFrameRate(configuration.frameRate);
    // The callbacks go to the processor directly instead of through the stream's own methods:
    // onRtcpPacket and onFrame hold mutex_ while they use the feedback receiver and the
    // pre-processor, and locking it a second time on the same thread would deadlock.
    const std::weak_ptr<VideoUplinkProcessor> processor = processor_;
    const auto requestKeyFrame = [processor] {
        if (const auto alive = processor.lock()) {
            alive->requestKeyFrame();
        }
    };
    // The reported sequence numbers are ignored: loss is answered with a fresh key frame, not with
    // a retransmission from here.
    feedbackReceiver_.setNackCallback([requestKeyFrame](std::uint16_t, std::uint16_t) { requestKeyFrame(); });
    feedbackReceiver_.setFirCallback([requestKeyFrame](std::uint8_t) { requestKeyFrame(); });
    feedbackReceiver_.setPliCallback(requestKeyFrame);
    preProcessor_.setOutputCallback([processor](const std::shared_ptr<Frame>& frame) {
        if (const auto alive = processor.lock()) {
            alive->processFrame(frame);
        }
    });
    preProcessor_.configure(configuration.width, configuration.height, configuration.highQuality);
    // The stream owns the processor and the processor keeps this callback, so a strong pointer
    // would form a cycle and neither would be destroyed.
    processor_->setPacketCallback([weak = weak_from_this()](const Packet& packet) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        // The loaded shared_ptr keeps the function alive for the whole call, even if
        // setPacketCallback replaces it meanwhile.
        if (const auto callback = std::atomic_load(&self->packetCallback_)) {
            (*callback)(packet);
        }
    });
}

void VideoUplinkStream::setPacketCallback(PacketCallback callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty function is stored as a null pointer, so the null check before the call is enough
    // and an empty std::function is never invoked.
    std::atomic_store(&packetCallback_, callback ? std::make_shared<const PacketCallback>(std::move(callback))
                                                 : std::shared_ptr<const PacketCallback>());
}

void VideoUplinkStream::start() {
    std::lock_guard<std::mutex> lock(mutex_);
    active_ = true;
}

void VideoUplinkStream::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    active_ = false;
    if (networkMonitor_) {
        networkMonitor_->removeUplink(ssrc_);
    }
    processor_->stop();
}

bool VideoUplinkStream::isActive() {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_;
}

void VideoUplinkStream::onFrame(const Frame& captured) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The active check comes first, so frames arriving while the stream is stopped do not reach
    // the filter or affect its timing.
    if (!active_ || frameRateFilter_.shouldDrop(captured.timestamp)) {
        return;
    }
    // Same picture and timestamp as the captured frame, but carrying the filter's smoothed
    // interval.
    const Frame wrapped(captured.format, captured.planes, captured.strides, captured.width, captured.height,
                        captured.size, captured.timestamp, frameRateFilter_.smoothedInterval());
    std::shared_ptr<Frame> output = framePool_->acquire();
    // Only a failed process() gives the frame back here. After a success the processor may still
    // be using it on its worker, and releasing it would let the pool hand it out again.
    if (!preProcessor_.process(wrapped, output)) {
        framePool_->release(std::move(output));
    }
}

void VideoUplinkStream::onRtcpPacket(const Packet& packet) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!active_) {
        return;
    }
    if (!packet.isRtcp()) {
        logUnexpected(packet);
        return;
    }
    const std::uint8_t type = packet.data[1];
    // A feedback message that the receiver does not accept falls through to the processor, as does
    // every other type, for instance a receiver report (201).
    const bool handled = (type == kPsfb && feedbackReceiver_.onPsfb(packet)) ||
                         (type == kRtpfb && feedbackReceiver_.onRtpfb(packet));
    if (!handled) {
        processor_->onRtcpPacket(packet);
    }
}

void VideoUplinkStream::logUnexpected(const Packet& packet) const {
    // Starts at 0, which is what the log shows if getRtcpSsrc does not write an SSRC.
    std::uint32_t sender = 0;
    utils::rtp::getRtcpSsrc(packet.data, packet.size, sender);
    TLV_LOG_WARN_LIMITED("(" << ssrc_ << ") uplink got unexpected RTP packet: SSRC = " << sender);
}

void VideoUplinkStream::reconfigure(std::int32_t width, std::int32_t height, std::int32_t frameRate) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A negative rate is ignored like 0, while the size is passed on in either case.
    if (frameRate > 0) {
        frameRateFilter_.changeFrameRate(frameRate);
    }
    preProcessor_.setSize(width, height);
}

// Applies whether or not the stream is active, so the bitrate can be set before start().
void VideoUplinkStream::setBitrate(std::uint32_t kbps) {
    std::lock_guard<std::mutex> lock(mutex_);
    processor_->setBitrate(kbps);
}

void VideoUplinkStream::setMaxPacketSize(std::uint16_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    processor_->setMaxPacketSize(bytes);
}

void VideoUplinkStream::setEncoderComplexity(std::int32_t complexity) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The encoder takes the signed CPU-used value in an unsigned field.
    processor_->setEncoderComplexity(static_cast<std::uint32_t>(complexity));
}

void VideoUplinkStream::requestKeyFrame() {
    std::lock_guard<std::mutex> lock(mutex_);
    processor_->requestKeyFrame();
}

void VideoUplinkStream::refreshRtcp() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (active_) {
        processor_->refreshRtcp();
    }
}

void VideoUplinkStream::setFecAllowed(bool allowed) {
    std::lock_guard<std::mutex> lock(mutex_);
    processor_->setFecAllowed(allowed);
}

// Unlike setFecAllowed, this value is dropped, not remembered, while the stream is inactive, so it
// has to be given after start(). The same holds for the maximum delay and the burst protection.
void VideoUplinkStream::setFecProtection(std::int32_t redundancy) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (active_) {
        processor_->setFecProtection(static_cast<std::uint32_t>(redundancy));
    }
}

void VideoUplinkStream::setFecMaxDelay(std::int32_t ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (active_) {
        processor_->setFecMaxDelay(static_cast<std::uint32_t>(ms));
    }
}

void VideoUplinkStream::setFecBurstProtection(std::int32_t burst) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (active_) {
        processor_->setFecBurstProtection(static_cast<std::uint32_t>(burst));
    }
}

void VideoUplinkStream::setRedEnabled(bool enabled) {
    std::lock_guard<std::mutex> lock(mutex_);
    processor_->setRedEnabled(enabled);
}

// Holds mutex_ while waiting for the processor's worker, so a capture thread in onFrame can be
// held up for as long as that wait lasts. It also answers for an inactive stream, unlike the
// single-value getters.
MediaStats VideoUplinkStream::getStats() {
    std::lock_guard<std::mutex> lock(mutex_);
    const VideoUplinkProcessor::Stats s = processor_->getStats();
    MediaStats stats;
    stats.userId = -1;
    stats.ssrc = ssrc_;
    stats.direction = 0;
    stats.timestamp = s.lastRateUpdate;
    stats.netBps = static_cast<std::int32_t>(s.bytesPerSecond);
    stats.timeA = s.lastReportTime;
    stats.fractionLoss = s.lossPercent;
    stats.rtt = s.rttMs;
    stats.cumulativePacketLoss = s.cumulativeLost;
    stats.interarrivalJitter = s.jitterMs;
    stats.layer = layer_;
    stats.fps = static_cast<std::int32_t>(s.outputFps);
    stats.processingTime = s.processingTime;
    stats.width = static_cast<std::int32_t>(s.width);
    stats.height = static_cast<std::int32_t>(s.height);
    // Without a CpuUsage both loads are 0, and the quality below then depends on the delay alone.
    stats.cpu = cpuUsage_ ? cpuUsage_->getProcessCpu() : 0;
    stats.totalCpu = cpuUsage_ ? cpuUsage_->getTotalCpu() : 0;
    stats.psnr = static_cast<std::int32_t>(s.psnr);
    stats.timeB = s.lastRrcsTime;
    stats.queueDelay = s.rrcsValue;
    // Reads totalCpu and queueDelay from the record, so both must be filled in before this.
    stats.quality = qualityScore(stats.totalCpu, stats.queueDelay);
    stats.valueC = kbpsOf(s.fecBytesPerSecond);
    stats.valueD = static_cast<std::int32_t>(s.inputFps);
    return stats;
}

std::uint16_t VideoUplinkStream::getPsnr() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The processor reports tenths of a dB; adding 5 rounds to the nearest whole one, so 384 gives
    // 38 and 385 gives 39.
    return active_ ? static_cast<std::uint16_t>((processor_->getStats().psnr + 5) / 10) : 0;
}

std::uint16_t VideoUplinkStream::getSentKbps() {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_ ? kbpsOf(processor_->getStats().bytesPerSecond) : 0;
}

std::uint16_t VideoUplinkStream::getInputFrameRate() {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_ ? static_cast<std::uint16_t>(processor_->getStats().inputFps) : 0;
}

std::uint16_t VideoUplinkStream::getFrameRate() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Comes straight from the filter, so unlike the other getters it does not wait for the
    // processor's worker.
    return active_ ? frameRateFilter_.inputFrameRate() : 0;
}

}  // namespace tlv::media::video
