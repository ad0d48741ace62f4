/*
 * Carries one remote video stream from packets to pictures. A packet passes the rate control, then
 * the receive chain, which hands payloads to the deserializer, whose frames go to the player. What
 * flows back takes the callbacks wired in start: loss reports reach the statistics and the network
 * monitor, decoded sizes reach the rate limits, and RTCP leaves through one sender. These
 * callbacks run under the lock onPacket already holds, so they must not take it again. A change of
 * transport type or of the shown layer clears all stages together through resetChain.
 */
#include "tlv_sdk/src/client/core/media/video/VideoDownlinkStream.h"

#include "tlv_sdk/src/client/core/media/video/VideoNetworkMonitor.h"
#include "tlv_sdk/src/client/core/media/video/VideoQualityController.h"
#include "tlv_sdk/src/common/Utils.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"

#include <algorithm>

namespace tlv::media::video {
namespace {

// The rate control may allow what the bitrate model gives the decoded size at this rate.
constexpr std::int32_t kModelFrameRate = 30;

// Each clock is filled in on its own, so a caller may supply just one. Later code calls both
// without testing them, and calling an empty std::function throws.
VideoDownlinkStream::Clocks withSystemClocks(VideoDownlinkStream::Clocks clocks) {
    if (!clocks.wall) {
        clocks.wall = [] { return utils::getTimeMicros(); };
    }
    if (!clocks.monotonic) {
        clocks.monotonic = [] { return static_cast<std::int64_t>(utils::getMonotonicMicros()); };
    }
    return clocks;
}

// The player's offset in µs, its low 32 bits, in whole milliseconds (+ 0.5 ms, toward zero).
std::int32_t offsetMs(std::int64_t offsetMicros) {
    // 1600 µs gives 2100 / 1000 = 2 ms, while -1600 µs gives -1100 / 1000 = -1 ms. Adding 500 in
    // 64 bits keeps values near the 32-bit limit from overflowing.
    return static_cast<std::int32_t>((std::int64_t{static_cast<std::int32_t>(offsetMicros)} + 500) / 1000);
}

}  // namespace

std::shared_ptr<VideoDownlinkStream> VideoDownlinkStream::create(std::uint32_t ssrc, std::int64_t userId, Kind kind,
                                                                 std::uint32_t localSsrc, PayloadTypes payloadTypes,
                                                                 std::shared_ptr<VideoNetworkMonitor> networkMonitor,
                                                                 std::shared_ptr<RtpPayloadDeserializer> deserializer,
                                                                 std::shared_ptr<VideoDownlinkProcessor> player,
                                                                 Clocks clocks) {
    // std::make_shared cannot reach the private constructor, hence the plain new.
    return std::shared_ptr<VideoDownlinkStream>(new VideoDownlinkStream(
        ssrc, userId, kind, localSsrc, payloadTypes, std::move(networkMonitor), std::move(deserializer),
        std::move(player), withSystemClocks(std::move(clocks))));
}

// Members are built in their declaration order, so packetPool_ and clocks_ must stay declared
// before receiveChain_, which is created from them. The receive chain takes the remote SSRC first,
// the rate control and the feedback sender the local one.
VideoDownlinkStream::VideoDownlinkStream(std::uint32_t ssrc, std::int64_t userId, Kind kind, std::uint32_t localSsrc,
                                         PayloadTypes payloadTypes, std::shared_ptr<VideoNetworkMonitor> networkMonitor,
                                         std::shared_ptr<RtpPayloadDeserializer> deserializer,
                                         std::shared_ptr<VideoDownlinkProcessor> player, Clocks clocks)
    : ssrc_(ssrc),
      userId_(userId),
      isScreen_(kind == kScreen),
      clocks_(std::move(clocks)),
      rateControl_(localSsrc, ssrc),
      networkMonitor_(std::move(networkMonitor)),
      packetPool_(std::make_shared<ObjectPool<Packet>>()),
      feedbackSender_(localSsrc, ssrc),
      receiveChain_(RtpReceiver::create(ssrc, localSsrc, payloadTypes.red, payloadTypes.media, payloadTypes.fec,
                                        packetPool_, clocks_.wall)),
      deserializer_(std::move(deserializer)),
      player_(std::move(player)),
      stats_(userId, ssrc, kind) {}

// The parts may outlive the stream in other hands; they must not call back into it.
VideoDownlinkStream::~VideoDownlinkStream() {
    std::lock_guard<std::mutex> lock(mutex_);
    player_->setKeyFrameRequestHandler(nullptr);
    player_->setFrameSizeHandler(nullptr);
    deserializer_->setFrameCallback(nullptr);
}

// Every output below is called from inside onPacket (mutex_ held): `this` outlives them all.
void VideoDownlinkStream::start(bool rateControlEnabled) {
    // The lambdas hold a plain `this`: a shared_ptr kept in parts that this stream itself owns
    // would form a cycle, and the stream would never be destroyed.
    std::lock_guard<std::mutex> lock(mutex_);
    rateControl_.setRembSender([this](const std::uint8_t* bytes, std::size_t length) { sendRtcp(bytes, length); });
    feedbackSender_.setSendCallback([this](const std::uint8_t* bytes, std::size_t length) { sendRtcp(bytes, length); });
    receiveChain_->rtcpOut = [this](Packet& packet) { sendRtcp(packet.data, packet.size); };
    receiveChain_->packetOut = [this](const std::shared_ptr<Packet>& packet) { deserializer_->onPacket(packet); };
    receiveChain_->reportStats = [this](std::uint32_t, std::uint32_t cumulativeLost, std::uint8_t fractionLost,
                                        std::uint32_t jitter) {
        onReceiverReportData(cumulativeLost, fractionLost, jitter);
    };
    // The jitter buffer's interval: of `span` packets, `lost` stayed missing and `recovered` were rebuilt.
    receiveChain_->intervalStats = [this](std::uint16_t span, std::uint32_t lost, std::uint32_t,
                                          std::uint32_t recovered) {
        stats_.onRecoveryReport(clocks_.wall(), span, lost, recovered);
    };
    receiveChain_->playbackStats = [this](const MediaStats& record) {
        // The record is replaced as a whole, so the user has to be written again after each copy.
        playbackStats_ = record;
        playbackStats_.userId = userId_;
    };
    deserializer_->setPacketPool(packetPool_);
    deserializer_->setFrameCallback([this](FrameWithPartitions& frame) { player_->decode(frame); });
    deserializer_->setMaxPartitionSize(kMaxFrameSize);
    player_->setKeyFrameRequestHandler([this] { onKeyFrameRequest(); });
    player_->setFrameSizeHandler([this](int width, int height) { onDecodedSize(width, height); });
    stats_.clear();
    // A camera layer starts as false, which makes its first RTP packet take the switching branch
    // in onPacket; until then its RTCP is ignored.
    receiving_ = isScreen_;
    rateControlEnabled_ = rateControlEnabled;
}

void VideoDownlinkStream::setRtcpSender(RtcpSender sender) {
    std::lock_guard<std::mutex> lock(mutex_);
    rtcpSender_ = std::move(sender);
}

void VideoDownlinkStream::setSynchronizationCenter(const std::shared_ptr<MediaSynchronizationCenter>& center,
                                                   std::int64_t userId) {
    if (center) {
        std::lock_guard<std::mutex> lock(mutex_);
        player_->registerForSync(*center, userId);
    }
}

void VideoDownlinkStream::setSibling(std::weak_ptr<VideoDownlinkStream> sibling) {
    std::lock_guard<std::mutex> lock(mutex_);
    sibling_ = std::move(sibling);
}

void VideoDownlinkStream::setFecAllowed(bool allowed) {
    std::lock_guard<std::mutex> lock(mutex_);
    receiveChain_->jitterBuffer()->setFecAllowed(allowed);
}

void VideoDownlinkStream::setMaxFrameRate(int fps) {
    std::lock_guard<std::mutex> lock(mutex_);
    player_->setFrameRate(fps);
}

void VideoDownlinkStream::setMediaTransportType(MediaTransportType type) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Setting the same type again must not cost the decoder its state. A real change leaves
    // receiving_ alone, so the shown layer stays the shown one.
    if (type != transportType_) {
        resetChain();
        transportType_ = type;
    }
}

bool VideoDownlinkStream::isReceiving() {
    std::lock_guard<std::mutex> lock(mutex_);
    return receiving_;
}

MediaStats VideoDownlinkStream::getNetworkStats() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stats_.record();
}

MediaStats VideoDownlinkStream::getPlaybackStats() {
    std::lock_guard<std::mutex> lock(mutex_);
    return playbackStats_;
}

// The sender switched layers when RTP reaches a layer not shown: this one is shown from now
// on and the other starts over, once this stream's lock is released.
void VideoDownlinkStream::onPacket(const Packet& packet) {
    std::shared_ptr<VideoDownlinkStream> replaced;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // This test comes first so that a packet without a transport can neither mark the layer as
        // received nor stop its sibling.
        if (transportType_ == MEDIA_TRANSPORT_TYPE_NOT_CONNECTED) {
            return;
        }
        if (packet.isRtcp()) {
            onRtcp(packet);
            return;
        }
        if (!receiving_) {
            receiving_ = true;
            // The strong reference keeps the sibling alive until it has been told to stop; it is
            // null when there is no sibling.
            replaced = sibling_.lock();
        }
        onRtp(packet);
    }
    // Were this called under our lock, two siblings switching at the same moment could each hold
    // their own mutex and wait for the other's.
    if (replaced) {
        replaced->stopReceiving();
    }
}

// Feedback of a layer that is not shown would steer nothing we receive.
void VideoDownlinkStream::onRtcp(const Packet& packet) {
    if (!receiving_) {
        return;
    }
    rateControl_.onPacket(packet.data, packet.size, static_cast<std::int64_t>(packet.pts));
    // A receiver report is of use to the rate control alone and may concern another SSRC, so it
    // ends here; other RTCP goes on to the depacketizer.
    if (utils::rtp::isRtcpReceiverReport(packet.data, packet.size)) {
        return;
    }
    receiveChain_->depacketizer()->onRtcp(packet.data, packet.size);
}

void VideoDownlinkStream::onRtp(const Packet& packet) {
    rateControl_.onPacket(packet.data, packet.size, static_cast<std::int64_t>(packet.pts));
    // Rates are updated before this packet's bytes are added. The chain comes last because its
    // callbacks may fire inside that call and read stats_, which by then counts the packet.
    stats_.updateRates(clocks_.wall(), offsetMs(player_->getAvOffset()));
    stats_.addBytes(packet.size);
    receiveChain_->depacketizer()->onRtp(packet.data, packet.size);
}

void VideoDownlinkStream::stopReceiving() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A layer already stopped is not reset again. A stopped layer returns with its next RTP
    // packet, which in turn stops the sibling.
    if (receiving_) {
        receiving_ = false;
        resetChain();
    }
}

void VideoDownlinkStream::sendRtcp(const std::uint8_t* bytes, std::size_t length) const {
    // Without a sender the RTCP is dropped silently. The sender runs with mutex_ held, so it must
    // not call this stream's locking methods: the mutex is not recursive.
    if (rtcpSender_) {
        rtcpSender_(bytes, length);
    }
}

void VideoDownlinkStream::onReceiverReportData(std::uint32_t cumulativeLost, std::uint8_t fractionLost,
                                               std::uint32_t jitter) {
    stats_.onReceiverReport(clocks_.wall(), cumulativeLost, fractionLost, jitter);
    const MediaStats& record = stats_.record();
    // Bytes per second become kbit/s, for example 125000 * 8 / 1000 = 1000. The widening comes
    // before the multiplication so that the product cannot overflow 32 bits.
    networkMonitor_->addDownlinkSample(ssrc_, static_cast<std::int32_t>(std::int64_t{record.netBps} * 8 / 1000),
                                       record.fractionLoss);
}

void VideoDownlinkStream::onKeyFrameRequest() {
    const std::int64_t now = clocks_.monotonic();
    // After a request at 5000000 µs, one at 5900000 is dropped and one at 6000000 is sent. A
    // dropped request is not queued, so the player has to ask again. The monotonic clock keeps a
    // change of system time from stretching the wait.
    if (lastKeyFrameRequest_ != 0 && now - lastKeyFrameRequest_ < kKeyFrameRequestIntervalMicros) {
        return;
    }
    lastKeyFrameRequest_ = now;
    feedbackSender_.sendPli();
}

void VideoDownlinkStream::onDecodedSize(int width, int height) {
    // The statistics call stands first in the condition so that it runs even when rate control is
    // off.
    if (!stats_.onDecodedFrame(width, height) || !rateControlEnabled_) {
        return;
    }
    // The model's result is scaled by 1000 to bit/s, so 1500 becomes a limit of 1500000. It
    // assumes the fixed model frame rate, not the rate the stream really has.
    const auto maxBps =
        static_cast<std::uint32_t>(1000 * VideoQualityController::upperBitrate(width, height, kModelFrameRate));
    rateControl_.setRateLimits(kMinRateBps, maxBps);
}

// Needs mutex_ held. Every stage is cleared in one go, so nothing buffered from before the change
// meets a fresh decoder. The handlers from start are not set again here, so each part's reset has
// to keep them.
void VideoDownlinkStream::resetChain() {
    rateControl_.reset();
    receiveChain_->reset();
    deserializer_->reset();
    player_->reset();
    stats_.clear();
    playbackStats_ = MediaStats{};
    // Zero lets the next key-frame request out at once; a fresh decoder can show nothing before a
    // key frame.
    lastKeyFrameRequest_ = 0;
}

}  // namespace tlv::media::video
