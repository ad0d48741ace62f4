/*
 * Builds the depacketizer and the jitter buffer of one stream and joins them with callbacks. Media
 * runs from the depacketizer into the buffer, and on release back through the depacketizer for its
 * capture time before it reaches packetOut. Receiver reports feed the buffer's jitter estimate,
 * and each buffer interval updates playback_. The callbacks hold a plain pointer to the receiver,
 * so create connects them once it exists and the destructor empties them.
 */
#include "tlv_sdk/src/client/core/media/video/RtpReceiver.h"

#include "tlv_sdk/src/common/Utils.h"

namespace tlv::media::video {
namespace {

constexpr std::int32_t kDownlink = 1;

}  // namespace

std::shared_ptr<RtpReceiver> RtpReceiver::create(std::uint32_t remoteSsrc, std::uint32_t localSsrc,
                                                 std::uint8_t redPayloadType, std::uint8_t mediaPayloadType,
                                                 std::uint8_t fecPayloadType,
                                                 std::shared_ptr<ObjectPool<Packet>> packetPool, Clock clock) {
    // The two constructors take the SSRCs in opposite order, remote first here and local first
    // below. Both are plain integers, so the compiler would not notice a swap. The pool is copied
    // here because the next call moves it.
    auto depacketizer = std::make_shared<RtpDepacketizer>(packetPool, redPayloadType, mediaPayloadType,
                                                          fecPayloadType, remoteSsrc, localSsrc, clock);
    auto jitterBuffer = std::make_shared<JitterBuffer>(std::move(packetPool), localSsrc, remoteSsrc,
                                                       mediaPayloadType, fecPayloadType, clock);
    std::shared_ptr<RtpReceiver> receiver(new RtpReceiver(
        remoteSsrc, std::move(depacketizer), std::move(jitterBuffer),
        clock ? std::move(clock) : Clock(&utils::getTimeMicros)));
    receiver->wire();
    return receiver;
}

RtpReceiver::RtpReceiver(std::uint32_t remoteSsrc, std::shared_ptr<RtpDepacketizer> depacketizer,
                         std::shared_ptr<JitterBuffer> jitterBuffer, Clock clock)
    : remoteSsrc_(remoteSsrc),
      depacketizer_(std::move(depacketizer)),
      jitterBuffer_(std::move(jitterBuffer)),
      clock_(std::move(clock)) {
    // Reads remoteSsrc_, which is declared first and so already set.
    clearPlayback();
}

RtpReceiver::~RtpReceiver() {
    // The parts may outlive the receiver in an owner's hands; they must not call back into it.
    depacketizer_->packetOut = nullptr;
    depacketizer_->rtcpOut = nullptr;
    depacketizer_->reportOut = nullptr;
    jitterBuffer_->packetOut = nullptr;
    jitterBuffer_->rtcpOut = nullptr;
    jitterBuffer_->restarted = nullptr;
    jitterBuffer_->intervalStats = nullptr;
}

void RtpReceiver::wire() {
    // Captures this rather than a shared pointer: the receiver owns the parts, so an owning
    // capture would form a cycle and nothing would be freed.
    depacketizer_->packetOut = [this](const std::shared_ptr<Packet>& packet) { jitterBuffer_->push(packet); };
    depacketizer_->rtcpOut = [this](Packet& packet) { rtcpOut(packet); };
    depacketizer_->reportOut = [this](std::uint32_t sourceSsrc, std::uint32_t cumulativeLost,
                                      std::uint8_t fractionLost, std::uint32_t jitter) {
        onReport(sourceSsrc, cumulativeLost, fractionLost, jitter);
    };
    jitterBuffer_->packetOut = [this](const std::shared_ptr<Packet>& packet) {
        depacketizer_->stampCaptureTime(packet);
        packetOut(packet);
    };
    jitterBuffer_->rtcpOut = [this](Packet& packet) { rtcpOut(packet); };
    // A sender that started over counts and stamps on new ground: its old sender reports would
    // misplace the new pictures in time.
    jitterBuffer_->restarted = [this] {
        depacketizer_->clearSync();
        depacketizer_->rtpSession()->createReceiverReporter(remoteSsrc_);
    };
    jitterBuffer_->intervalStats = [this](std::uint16_t sequenceSpan, std::uint32_t lost, std::uint32_t duplicates,
                                          std::uint32_t recovered) {
        onInterval(sequenceSpan, lost, duplicates, recovered);
    };
}

// The jitter of our own receiver reports, smoothed, is part of the jitter buffer's delay.
void RtpReceiver::onReport(std::uint32_t sourceSsrc, std::uint32_t cumulativeLost, std::uint8_t fractionLost,
                           std::uint32_t jitter) {
    // RTP clock ticks to microseconds. Widened first, because the product overflows 32 bits from
    // 4295 ticks on.
    const std::uint64_t jitterMicros = std::uint64_t{jitter} * 1000000 / RtpDepacketizer::kClockRate;
    // Old value and new sample weigh half each, rounded up: 2000 and 3001 give 2501.
    jitterBuffer_->setSmoothedReportJitter((jitterBuffer_->smoothedReportJitter() + jitterMicros + 1) / 2);
    reportStats(sourceSsrc, cumulativeLost, fractionLost, jitter);
}

// What the buffer could not release (lost and not rebuilt) is what playback missed.
void RtpReceiver::onInterval(std::uint16_t sequenceSpan, std::uint32_t lost, std::uint32_t duplicates,
                             std::uint32_t recovered) {
    intervalStats(sequenceSpan, lost, duplicates, recovered);
    playback_.timestamp = clock_();
    // Rounded to the nearest percent: 3 lost of 200 gives (300 + 100) / 200 = 2. An interval that
    // spans no sequence numbers counts as no loss instead of dividing by zero.
    const std::uint64_t lostPercent =
        sequenceSpan == 0 ? 0 : (std::uint64_t{lost} * 100 + sequenceSpan / 2) / sequenceSpan;
    playback_.fractionLoss = static_cast<std::int32_t>(lostPercent);
    // Summed over intervals, unlike fractionLoss, which describes the last one alone.
    playback_.cumulativePacketLoss += static_cast<std::int32_t>(lost);
    playback_.interarrivalJitter = static_cast<std::int32_t>(jitterBuffer_->smoothedReportJitter() / 1000);
    playback_.processingTime = static_cast<std::int64_t>(jitterBuffer_->targetDelay() / 1000);
    if (playbackStats) {
        playbackStats(playback_);
    }
}

void RtpReceiver::clearPlayback() {
    playback_ = MediaStats{};
    // The assignment above wipes the identity fields too, so they are filled in again.
    playback_.ssrc = remoteSsrc_;
    playback_.direction = kDownlink;
}

void RtpReceiver::reset() {
    // Same two steps as after a sender restart; here the buffer and the playback figures are
    // cleared as well.
    depacketizer_->clearSync();
    depacketizer_->rtpSession()->createReceiverReporter(remoteSsrc_);
    jitterBuffer_->reset();
    clearPlayback();
}

}  // namespace tlv::media::video
