/*
 * Paces one outgoing video stream, adds FEC and padding, and adapts the FEC to reported loss.
 * Public calls post tasks to worker_, where nearly all state lives without a lock; mediaQueue_ has
 * a mutex because getQueueDelay reads it on the caller's thread. A repeating tick refills two byte
 * budgets and sends until the send budget is used up. Media passes through reporter_ for its
 * header, then through fecEncoder_ if FEC is on, and leaves by sendCallback_. FEC packets wait in
 * readyQueue_ and go out ahead of media.
 */
#include "tlv_sdk/src/client/core/media/video/RtpSender.h"

#include "tlv_sdk/src/client/core/media/video/FecJerasure.h"
#include "tlv_sdk/src/client/core/media/video/VideoNetworkMonitor.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtpHeaderExtension.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>

namespace tlv::media::video {
namespace {

using utils::rtp::kRtpFixedHeaderSize;

// First byte after the fixed header and the extension, where the RED header byte of a media packet
// goes.
constexpr std::uint32_t kRedHeaderOffset = kRtpFixedHeaderSize + RtpPacketizer::kExtensionSize;
constexpr std::int32_t kMinSendLevel = 32;       // bytes of budget below which a tick stops sending
constexpr std::int32_t kMinPaddingSize = 31;
constexpr std::int32_t kMaxDebtMillis = 100;      // a bucket's debt never exceeds this much of its rate
constexpr std::uint64_t kMaxTickMillis = 30;
// Between the two limits the state stays as it was: at 220 kbps padding that is on stays on, and
// padding that is off stays off.
constexpr std::int32_t kPaddingOffKbps = 192;     // padding hysteresis
constexpr std::int32_t kPaddingOnKbps = 256;
constexpr std::int64_t kRateWindowMicros = 2000000;
constexpr std::int32_t kMaxRateUpdates = 8;
constexpr float kLossHalfLifeMicros = 2000000.0f;
// Covers the fields onExtendedReport reads, the last of which is 4 bytes at offset 20.
constexpr std::size_t kMinExtendedReportSize = 24;
constexpr float kFecOffLoss = 0.25f;  // percent
constexpr float kFecOnXrLoss = 1.5f;  // percent
constexpr float kRedundancyRaise = 1.05f;
constexpr float kRedundancyLower = 0.6f;
// The loss at which three times the loss reaches the 40 percent cap in computeFecRedundancy.
constexpr float kMaxCoveredLoss = 40.0f / 3.0f;  // percent; beyond it the redundancy is capped
constexpr std::chrono::seconds kWaitLimit(2);
// A VP8 payload descriptor of a non-reference packet with picture ID 0 and no partition start.
constexpr std::uint8_t kPaddingDescriptor[] = {0xA0, 0x80, 0x00};

}  // namespace

std::shared_ptr<RtpSender> RtpSender::create(std::uint32_t ssrc, std::uint8_t redPayloadType,
                                             std::uint8_t mediaPayloadType, std::uint8_t fecPayloadType,
                                             std::shared_ptr<ObjectPool<Packet>> packetPool,
                                             std::shared_ptr<VideoNetworkMonitor> networkMonitor,
                                             std::shared_ptr<TaskWorker> worker) {
    return std::shared_ptr<RtpSender>(new RtpSender(ssrc, redPayloadType, mediaPayloadType, fecPayloadType,
                                                    std::move(packetPool), std::move(networkMonitor),
                                                    worker ? std::move(worker) : TaskWorker::create("video pacer")));
}

// The encoder is given the member packetPool_, as the parameter has been moved from; the member
// must therefore be declared before fecEncoder_.
RtpSender::RtpSender(std::uint32_t ssrc, std::uint8_t redPayloadType, std::uint8_t mediaPayloadType,
                     std::uint8_t fecPayloadType, std::shared_ptr<ObjectPool<Packet>> packetPool,
                     std::shared_ptr<VideoNetworkMonitor> networkMonitor, std::shared_ptr<TaskWorker> worker)
    : ssrc_(ssrc),
      redPayloadType_(redPayloadType),
      mediaPayloadType_(mediaPayloadType),
      fecPayloadType_(fecPayloadType),
      packetPool_(std::move(packetPool)),
      networkMonitor_(std::move(networkMonitor)),
      reporter_(ssrc, redPayloadType),
      fecEncoder_(std::make_shared<FecJerasure>(), packetPool_),
      worker_(std::move(worker)) {
    // The handlers may hold a plain this because reporter_ and fecEncoder_ are members and end
    // with the sender.
    reporter_.receiverReportHandler = [this](std::int32_t lost, std::int32_t fraction, std::int32_t jitter,
                                             std::int32_t rtt) { onReceiverReport(lost, fraction, jitter, rtt); };
    reporter_.extendedPacketHandler = [this](const std::shared_ptr<Packet>& packet) { onStampedMedia(packet); };
    reporter_.plainPacketHandler = [this](const std::shared_ptr<Packet>& packet) { onStampedFec(packet); };
    reporter_.rtcpHandler = [this](Packet& packet) { send(packet); };
    fecEncoder_.passThrough = [this](const std::shared_ptr<Packet>& packet) { stampOffsetAndSend(*packet); };
    fecEncoder_.fecOut = [this](const std::shared_ptr<Packet>& packet) { reporter_.onPlainPacketSent(packet); };
    reporter_.reset();
}

RtpSender::~RtpSender() {
    // Tasks find the sender gone from here on; an own worker from one of its own tasks ends by itself.
    worker_.reset();
    // worker_ is null by now, which is why stopNow tests it before cancelling the timer.
    stopNow();
}

// A waiting task holds only a weak reference, so it does not keep the sender alive and does
// nothing once the sender is gone. While it runs it holds a strong one, so the last reference can
// be dropped on the worker thread.
void RtpSender::postTask(std::function<void(RtpSender&)> work) {
    worker_->post([weak = weak_from_this(), work = std::move(work)] {
        if (const auto self = weak.lock()) {
            work(*self);
        }
    });
}

// Returns false if the work has not finished within kWaitLimit. It may still run later, so it must
// not refer to the caller's stack.
bool RtpSender::runAndWait(std::function<void(RtpSender&)> work, bool urgent) {
    // Waiting here for a task of the same thread would block until the time limit, so the work
    // runs at once.
    if (worker_->isCurrentThread()) {
        work(*this);
        return true;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    auto task = [weak = weak_from_this(), work = std::move(work), done] {
        if (const auto self = weak.lock()) {
            work(*self);
        }
        // Set even when the sender is gone, so that the waiting caller does not sit out the limit.
        done->set_value();
    };
    if (urgent) {
        worker_->postUrgent(std::move(task));
    } else {
        worker_->post(std::move(task));
    }
    return finished.wait_for(kWaitLimit) == std::future_status::ready;
}

void RtpSender::enqueue(std::shared_ptr<Packet> packet) {
    postTask([packet = std::move(packet)](RtpSender& self) { self.onEnqueue(packet); });
}

void RtpSender::onRtcpPacket(const Packet& packet) {
    // The caller's packet is only borrowed for this call, while the task runs later; the task
    // returns the copy to the pool.
    std::shared_ptr<Packet> copy = packetPool_->acquire();
    copy->assign(packet);
    postTask([copy](RtpSender& self) {
        // Byte 1 is the RTCP packet type. The type of the first packet in the buffer picks the
        // handler, and other types are ignored.
        if (copy->size >= 2 && copy->data[1] == utils::rtp::kRtcpReceiverReport) {
            self.reporter_.onReceiverReport(*copy);
        } else if (copy->size >= kMinExtendedReportSize && copy->data[1] == utils::rtp::kRtcpXr) {
            self.onExtendedReport(*copy);
        }
        self.packetPool_->release(copy);
    });
}

void RtpSender::setRates(std::int32_t targetKbps, std::int32_t paddingKbps) {
    postTask([targetKbps, paddingKbps](RtpSender& self) {
        // The factor is applied here, so a new pacing factor has no effect until the next
        // setRates. A target of 1000 kbps with factor 1.5 paces at 1500.
        self.sendBucket_.rate = static_cast<std::int32_t>(self.pacingFactor_ * static_cast<float>(targetKbps));
        self.paddingBucket_.rate = paddingKbps;
        if (self.paddingAllowed_) {
            if (targetKbps < kPaddingOffKbps) {
                self.paddingActive_ = false;
            } else if (targetKbps > kPaddingOnKbps) {
                self.paddingActive_ = true;
            }
        }
    });
}

void RtpSender::setMaxPacketSize(std::int32_t bytes) {
    postTask([bytes](RtpSender& self) { self.maxPacketSize_ = bytes; });
}

void RtpSender::setPacingFactor(float factor) {
    postTask([factor](RtpSender& self) { self.pacingFactor_ = factor; });
}

void RtpSender::setPaddingAllowed(bool allowed) {
    postTask([allowed](RtpSender& self) {
        if (allowed == self.paddingAllowed_) {
            return;
        }
        self.paddingAllowed_ = allowed;
        // Allowing padding does not start it; the next setRates above kPaddingOnKbps does.
        if (!allowed) {
            self.paddingActive_ = false;
        }
    });
}

void RtpSender::setFecAllowed(bool allowed) {
    postTask([allowed](RtpSender& self) {
        if (allowed == self.fecAllowed_) {
            return;
        }
        self.fecAllowed_ = allowed;
        // Only tells the owner. fecEnabled_ itself changes through setFecEnabled.
        if (!allowed && self.fecSwitchCallback_) {
            self.fecSwitchCallback_(false);
        }
    });
}

void RtpSender::setFecEnabled(bool on) {
    postTask([on](RtpSender& self) { self.applyFecEnabled(on); });
}

void RtpSender::setFecProtection(std::uint32_t redundancy) {
    postTask([redundancy](RtpSender& self) { self.fecEncoder_.redundancy = redundancy; });
}

void RtpSender::setFecMaxDelay(std::uint32_t ms) {
    postTask([ms](RtpSender& self) { self.fecEncoder_.maxDelay = ms; });
}

void RtpSender::setFecBurstProtection(std::uint32_t burst) {
    postTask([burst](RtpSender& self) { self.fecEncoder_.burst = burst; });
}

void RtpSender::refreshRtcp() {
    postTask([](RtpSender& self) {
        if (auto* state = self.reporter_.session()->senderState()) {
            state->lastSrTimestamp = 0;
        }
    });
}

void RtpSender::setSendCallback(SendCallback callback) {
    postTask([callback = std::move(callback)](RtpSender& self) { self.sendCallback_ = callback; });
}

void RtpSender::setFecSwitchCallback(FecSwitchCallback callback) {
    postTask([callback = std::move(callback)](RtpSender& self) { self.fecSwitchCallback_ = callback; });
}

void RtpSender::setFecRatioCallback(FecRatioCallback callback) {
    postTask([callback = std::move(callback)](RtpSender& self) { self.fecRatioCallback_ = callback; });
}

// Age of the oldest waiting packet in milliseconds, rounded: 12600 µs gives 13. The packet's pts
// must be on the same clock as now().
std::uint32_t RtpSender::getQueueDelay() const {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (mediaQueue_.empty()) {
        return 0;
    }
    return static_cast<std::uint32_t>((now() - static_cast<std::int64_t>(mediaQueue_.front()->pts) + 500) / 1000);
}

RtpSender::Stats RtpSender::getStats() {
    // Shared with the task, which may still write the result after the wait has timed out.
    auto result = std::make_shared<Stats>();
    if (!runAndWait([result](RtpSender& self) { *result = self.stats_; }, true)) {
        TLV_LOG_ERROR("Failed to get RTP stats");
        return {};
    }
    return *result;
}

void RtpSender::stop() {
    if (!runAndWait([](RtpSender& self) { self.stopNow(); }, false)) {
        TLV_LOG_ERROR("Failed to stop RTP sender");
    }
}

void RtpSender::stopNow() {
    if (worker_) {
        worker_->cancel(pacerTimer_);
    }
    // Zero means no timer is running, so the next onEnqueue starts one.
    pacerTimer_ = 0;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        packetPool_->releaseAll(mediaQueue_);
        mediaQueue_.clear();
    }
    lossAverage_ = 0;
    lossAverageTime_ = 0;
    xrLossAverage_ = 0;
    xrLossAverageTime_ = 0;
    lastMediaTime_ = 0;
    lastMediaEndedFrame_ = false;
    lastTickTime_ = 0;
    if (fecSwitchCallback_) {
        fecSwitchCallback_(false);
    }
    stats_ = Stats{};
    rateWindowStart_ = 0;
}

void RtpSender::onEnqueue(std::shared_ptr<Packet> packet) {
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        mediaQueue_.push_back(std::move(packet));
    }
    // The first packet starts the timer, which then repeats until stopNow, even while the queue is
    // empty. Setting lastTickTime_ here keeps idle time out of the first tick's budget.
    if (pacerTimer_ == 0) {
        lastTickTime_ = monotonicNow();
        pacerTimer_ = worker_->postDelayed(
            [weak = weak_from_this()] {
                if (const auto self = weak.lock()) {
                    self->onTick();
                }
            },
            kTickMicros);
    }
}

void RtpSender::onTick() {
    const std::int64_t time = monotonicNow();
    std::uint64_t elapsed = static_cast<std::uint64_t>(time - lastTickTime_ + 500) / 1000;
    // After a stall of the worker the budget covers 30 ms at most, so the backlog does not leave
    // in one burst.
    elapsed = std::min(elapsed, kMaxTickMillis);
    lastTickTime_ = time;
    for (Bucket* bucket : {&sendBucket_, &paddingBucket_}) {
        // Unused budget is not carried over; debt is.
        bucket->level = std::min(bucket->level, 0);
        // Kilobits per second times milliseconds are bits, divided by 8 for bytes: 1500 kbps over
        // 10 ms adds 1875. With a debt of 500 the tick may spend 1375.
        bucket->level += static_cast<std::int32_t>(bucket->rate * static_cast<std::int64_t>(elapsed) / 8);
    }
    sendLoop();
    updateRates(time);
    worker_->repeatCurrent(kTickMicros);
}

void RtpSender::sendLoop() {
    // Packets go out whole, so the last one may overdraw the budget: a level of 40 and a packet of
    // 1200 bytes leave -1160, which later ticks pay off.
    while (sendBucket_.level > kMinSendLevel) {
        if (!readyQueue_.empty()) {
            std::shared_ptr<Packet> packet = std::move(readyQueue_.front());
            readyQueue_.pop_front();
            send(*packet);
            stats_.fecBytes.count += packet->size;
            charge(packet->size);
            packetPool_->release(std::move(packet));
            continue;
        }
        std::shared_ptr<Packet> media;
        {
            // The lock covers only the removal, so the send callback runs without it.
            std::lock_guard<std::mutex> lock(queueMutex_);
            if (!mediaQueue_.empty()) {
                media = std::move(mediaQueue_.front());
                mediaQueue_.pop_front();
            }
        }
        if (media) {
            // Padding is the last resort: both queues are empty, padding is active, and the last
            // media packet ended its frame, so padding does not land inside one.
            sendMedia(media);
        } else if (!paddingActive_ || !lastMediaEndedFrame_ || !sendPadding()) {
            return;
        }
    }
}

// Every paced packet is charged to both buckets, so padding only fills what media and FEC leave of
// the padding rate. At 300 kbps the debt stops at 300 * 100 / 8 = 3750 bytes.
void RtpSender::charge(std::uint32_t bytes) {
    for (Bucket* bucket : {&sendBucket_, &paddingBucket_}) {
        const std::int32_t floor = -(bucket->rate * kMaxDebtMillis) / 8;
        bucket->level = std::max(bucket->level - static_cast<std::int32_t>(bytes), floor);
    }
}

void RtpSender::sendMedia(const std::shared_ptr<Packet>& packet) {
    // A changed time stamp marks a new frame, so the packets of one frame must arrive together for
    // the count to hold.
    if (packet->pts != lastMediaTime_) {
        ++stats_.frames.count;
    }
    lastMediaTime_ = packet->pts;
    lastMediaEndedFrame_ = packet->isLastFragment != 0;
    if (packet->type != reporter_.payloadType()) {
        reporter_.setPayloadType(packet->type);
    }
    // Read first: once sent, the packet may be back in the pool and in another's hands.
    const std::uint32_t size = packet->size;
    reporter_.onPacketSent(packet);
    ++stats_.mediaPackets.count;
    stats_.mediaBytes.count += size;
    charge(size);
}

bool RtpSender::sendPadding() {
    // A padding level of 900 with a maximum packet of 1200 gives one packet of 900 bytes; too
    // small a remainder ends the send loop.
    const std::int32_t size = std::min(paddingBucket_.level, maxPacketSize_);
    if (size < kMinPaddingSize) {
        return false;
    }
    std::shared_ptr<Packet> packet = packetPool_->acquire();
    packet->reset();
    packet->reserve(std::max<std::uint32_t>(Packet::kOutgoingSize, static_cast<std::uint32_t>(size)));
    // Leaves room for what the later steps write: header, extension and, for the RED type, the
    // byte onStampedMedia fills in.
    const std::uint32_t headerRoom = kRedHeaderOffset + (reporter_.payloadType() == redPayloadType_ ? 1 : 0);
    std::memset(packet->data, 0, static_cast<std::size_t>(size));
    std::memcpy(packet->data + headerRoom, kPaddingDescriptor, sizeof kPaddingDescriptor);
    packet->size = static_cast<std::uint32_t>(size);
    // Padding carries the time of the last frame and no marker, so it opens no new frame.
    packet->pts = lastMediaTime_;
    packet->isLastFragment = 0;
    packet->type = reporter_.payloadType();
    reporter_.onPacketSent(packet);
    ++stats_.paddingPackets.count;
    stats_.paddingBytes.count += static_cast<std::uint32_t>(size);
    charge(static_cast<std::uint32_t>(size));
    return true;
}

void RtpSender::onStampedMedia(const std::shared_ptr<Packet>& packet) {
    if (packet->type == redPayloadType_ && packet->size > kRedHeaderOffset) {
        // The cleared top bit says that this is the last RED block, so the payload follows
        // directly.
        packet->data[kRedHeaderOffset] = mediaPayloadType_ & 0x7F;
    }
    if (fecEnabled_) {
        // The encoder takes over the packet and hands it to stampOffsetAndSend through
        // passThrough. Without FEC the packet is sent and released right here.
        fecEncoder_.addPacket(packet);
        return;
    }
    stampOffsetAndSend(*packet);
    packetPool_->release(packet);
}

void RtpSender::onStampedFec(const std::shared_ptr<Packet>& packet) {
    // FEC packets have no header extension, so their RED byte directly follows the fixed header.
    if (packet->size > kRtpFixedHeaderSize) {
        packet->data[kRtpFixedHeaderSize] = fecPayloadType_ & 0x7F;
    }
    // Queued rather than sent, so FEC is paced too; sendLoop sends, charges and releases it.
    readyQueue_.push_back(packet);
}

void RtpSender::stampOffsetAndSend(Packet& packet) {
    const utils::rtp::RtpHeaderExtensionElement element = utils::rtp::findRtpHeaderExtension(packet.data, packet.size);
    // Packets without a 3-byte element go out unchanged. The offset is the time from pts to
    // sending, in RTP clock ticks, taken at the last step so that it includes the wait in the
    // queue. It is written high byte first: 900 ticks become 00 03 84.
    if (element.length == 3) {
        const std::int64_t sendTime = (now() + 500) / 1000 * 1000;
        const std::int64_t offset =
            (sendTime - static_cast<std::int64_t>(packet.pts)) * RtpPacketizer::kClockRate / 1000000;
        auto* data = const_cast<std::uint8_t*>(element.data);
        data[0] = static_cast<std::uint8_t>(offset >> 16);
        data[1] = static_cast<std::uint8_t>(offset >> 8);
        data[2] = static_cast<std::uint8_t>(offset);
    }
    send(packet);
}

// RTCP, media, padding and FEC all leave here, so stats_.bytes counts the whole stream.
void RtpSender::send(const Packet& packet) {
    if (sendCallback_) {
        sendCallback_(packet);
    }
    stats_.bytes.count += packet.size;
}

void RtpSender::updateRates(std::int64_t time) {
    // The first tick only opens the window; there is nothing to measure yet.
    if (rateWindowStart_ == 0) {
        rateWindowStart_ = time;
        stats_.lastRateUpdate = now();
        return;
    }
    const std::int64_t elapsed = time - rateWindowStart_;
    if (elapsed < kRateWindowMicros) {
        return;
    }
    for (Counter* counter : {&stats_.bytes, &stats_.mediaBytes, &stats_.fecBytes, &stats_.paddingBytes,
                             &stats_.mediaPackets, &stats_.paddingPackets, &stats_.frames}) {
        // The share of the count that falls in the last two seconds, halved to a rate.
        const auto inWindow = static_cast<std::uint32_t>(std::uint64_t{counter->count} * kRateWindowMicros /
                                                         static_cast<std::uint64_t>(elapsed));
        // The rest stays for the next window. A count of 1000 over 2.5 s puts 800 in the window
        // and keeps 200; the rate is 400 per second, and with a previous 300 the smoothed result
        // is 350.
        counter->count -= inWindow;
        auto rate = static_cast<std::int32_t>((inWindow + 1) / 2);
        // The first window has no earlier rate to average with and is taken as it is.
        if (stats_.rateUpdates > 0) {
            const auto previous = static_cast<std::int32_t>(counter->perSecond);
            rate = previous + ((rate - previous) >> 1);
        }
        counter->perSecond = static_cast<std::uint32_t>(rate);
    }
    stats_.rateUpdates = std::min(stats_.rateUpdates + 1, kMaxRateUpdates);
    rateWindowStart_ = time;
    stats_.lastRateUpdate = now();
}

// Weight of a new sample in a running average; it grows with the time since the last one, as an
// old average says less. A gap of 1 s gives about 0.14, 2 s about 0.37, 10 s about 0.82. The first
// sample gets 1 and replaces the initial zero.
float RtpSender::sampleWeight(std::int64_t lastTime, std::int64_t time) const {
    const std::int64_t dt = lastTime == 0 ? 0 : time - lastTime;
    return dt == 0 ? 1.0f : std::exp(-kLossHalfLifeMicros / static_cast<float>(dt));
}

void RtpSender::onReceiverReport(std::int32_t cumulativeLost, std::int32_t fractionLost, std::int32_t jitter,
                                 std::int32_t rtt) {
    const std::int64_t time = monotonicNow();
    stats_.lastReportTime = now();
    // The fraction is in 256ths: 13 / 2.56 + 0.5 is cut to 5 percent.
    stats_.lossPercent = static_cast<std::int32_t>(fractionLost / 2.56 + 0.5);
    stats_.cumulativeLost = cumulativeLost;
    stats_.jitterMs = jitter / 90;
    stats_.rttMs = rtt;
    // Without a measured round trip time there is no sample for the monitor.
    if (rtt > 0 && networkMonitor_) {
        networkMonitor_->addUplinkSample(ssrc_, static_cast<std::int32_t>(stats_.bytes.perSecond * 8 / 1000), rtt,
                                         stats_.lossPercent);
    }
    const float weight = sampleWeight(lossAverageTime_, time);
    lossAverage_ = (1 - weight) * lossAverage_ + weight * (static_cast<float>(fractionLost) / 2.56f);
    lossAverageTime_ = time;
    // FEC is left alone until two rate windows have been measured.
    if (fecAllowed_ && stats_.rateUpdates >= 2) {
        controlFec();
    }
}

// Two averages steer this: extended reports switch FEC on, receiver reports switch it off and set
// its strength. The switch callback only asks; until the owner calls setFecEnabled, each further
// report may ask again.
void RtpSender::controlFec() {
    if (!fecEnabled_) {
        if (xrLossAverage_ > kFecOnXrLoss && fecSwitchCallback_) {
            fecSwitchCallback_(true);
        }
        return;
    }
    if (lossAverage_ < kFecOffLoss) {
        if (fecSwitchCallback_) {
            fecSwitchCallback_(false);
        }
        return;
    }
    const std::uint32_t redundancy = computeFecRedundancy();
    const float change = static_cast<float>(redundancy) / static_cast<float>(fecEncoder_.redundancy);
    // Raised readily, lowered reluctantly: from 100, a new value of 106 or 59 is taken, while 104
    // or 61 changes nothing.
    if (change > kRedundancyRaise || change < kRedundancyLower) {
        fecEncoder_.redundancy = redundancy;
        if (fecRatioCallback_) {
            fecRatioCallback_(static_cast<float>(redundancy) / 256);
        }
    }
}

std::uint32_t RtpSender::computeFecRedundancy() const {
    if (lossAverage_ > kMaxCoveredLoss) {
        TLV_LOG_WARN_LIMITED("loss too high for FEC: " << lossAverage_);
    }
    // Three times the loss, held between 10 and 40 percent and expressed in 256ths. A loss of 5
    // percent gives 15 percent, 38.4, rounded up to 39; the result ranges from 26 to 103.
    const float share = std::clamp(lossAverage_ * 3.0f, 10.0f, 40.0f);
    const float product = share * 2.56f;
    return static_cast<std::uint32_t>(std::ceil(product));
}

void RtpSender::applyFecEnabled(bool on) {
    // A repeated request must not clear the encoder or reset its settings.
    if (on == fecEnabled_) {
        return;
    }
    fecEnabled_ = on;
    fecEncoder_.clear();
    float ratio = 0;
    if (on) {
        // Enabling overwrites all three settings, so values from setFecProtection, setFecMaxDelay
        // or setFecBurstProtection last only if set afterwards.
        fecEncoder_.redundancy = computeFecRedundancy();
        fecEncoder_.maxDelay = 100;
        fecEncoder_.burst = 2;
        ratio = static_cast<float>(fecEncoder_.redundancy) / 256;
    }
    if (fecRatioCallback_) {
        fecRatioCallback_(ratio);
    }
}

void RtpSender::onExtendedReport(const Packet& packet) {
    // A statistics summary block right after the 8-byte XR header.
    const std::uint16_t beginSeq = utils::rtp::readU16(packet.data + 16);
    const std::uint16_t endSeq = utils::rtp::readU16(packet.data + 18);
    const std::uint32_t lost = utils::rtp::readU32(packet.data + 20);
    // Sequence numbers wrap, so the difference is taken modulo 2^16: from 65530 to 10 makes 16
    // packets. One lost of those is 6.25 percent.
    const auto expected = static_cast<std::uint16_t>(endSeq - beginSeq);
    // An empty range would divide by zero and says nothing about loss.
    if (expected == 0) {
        return;
    }
    const std::int64_t time = monotonicNow();
    const float ratio = static_cast<float>(lost) * 100.0f / static_cast<float>(expected);
    const float weight = sampleWeight(xrLossAverageTime_, time);
    xrLossAverage_ = (1 - weight) * xrLossAverage_ + weight * ratio;
    xrLossAverageTime_ = time;
}

}  // namespace tlv::media::video
