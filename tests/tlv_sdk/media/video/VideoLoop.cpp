/*
 * Wires a sending and a receiving video chain together in memory and counts what happens on the
 * way. A captured picture is encoded and packetized by the uplink, passes the lossy transport, and
 * reaches onReceived, which feeds the depacketizer; packets leaving the jitter buffer go to the
 * payload reader, and its completed frames to the player and the sink. Feedback travels back over
 * the same pair of ends. Callbacks of the receive chain run with the loop's mutex already held, so
 * they use its state without locking. Numbers painted into the pictures let a sink tell which ones
 * arrived.
 */
#include "tests/tlv_sdk/media/video/VideoLoop.h"

#include "tlv_sdk/src/client/core/media/video/VideoDecoderVP8.h"
#include "tlv_sdk/src/client/core/media/video/VideoDownlinkPlayer.h"
#include "tlv_sdk/src/client/core/media/video/RtpPayloadSerializerVP8.h"
#include "tlv_sdk/src/client/core/media/video/VideoEncoderVP8.h"
#include "tlv_sdk/src/common/Utils.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"

#include "tests/tlv_sdk/media/video/FixedCpuLoad.h"
#include "tests/tlv_sdk/media/video/SyntheticVideo.h"
#include "tests/tlv_sdk/media/video/VideoStreamConstants.h"

namespace tlv::test::video_loop {
namespace {

using namespace media::video;

constexpr int kNumberBits = 10;
// A VP8 macroblock is also 16 pixels square, so each number block at the top edge fills one
// macroblock.
constexpr int kBlock = 16;

// Rows are found by stride, not width, since a plane's rows may be padded.
std::uint8_t& luma(Frame& picture, int x, int y) { return picture.planes[0][y * picture.strides[0] + x]; }

}  // namespace

void paintNumberedPicture(Frame& picture, int number) {
    // The background goes first, because the number blocks overwrite part of it.
    paintMovingPicture(picture, number);
    for (int bit = 0; bit < kNumberBits; ++bit) {
        // Bit 0 is the leftmost block, so number 5 paints blocks 0 and 2 white. 235 and 16 are
        // white and black in limited-range luma. Bits above the tenth are dropped: 1024 looks like
        // 0.
        const std::uint8_t level = (number >> bit) & 1 ? 235 : 16;
        for (int y = 0; y < kBlock; ++y) {
            for (int x = bit * kBlock; x < (bit + 1) * kBlock; ++x) {
                luma(picture, x, y) = level;
            }
        }
    }
}

// Each block's inner half decides its bit, away from the edges the codec blurs.
int readPictureNumber(const Frame& picture) {
    int number = 0;
    for (int bit = 0; bit < kNumberBits; ++bit) {
        int sum = 0;
        // Covers rows and columns 4 to 11 of the block, 64 pixels.
        for (int y = kBlock / 4; y < kBlock * 3 / 4; ++y) {
            for (int x = bit * kBlock + kBlock / 4; x < bit * kBlock + kBlock * 3 / 4; ++x) {
                sum += picture.planes[0][y * picture.strides[0] + x];
            }
        }
        // The threshold is 128 * 256 / 4 = 8192, mid-grey over 64 pixels. A clean white block sums
        // to 15040 and a black one to 1024, which leaves wide room for coding error.
        if (sum > 128 * kBlock * kBlock / 4) {
            number |= 1 << bit;
        }
    }
    return number;
}

void NumberedPictureSink::onSharedFrame(const std::shared_ptr<Frame>& frame, ReleaseList& released) {
    // The number is read before the frame is handed back, and outside the lock, so waiting readers
    // are not held up by it.
    const Shown seen{readPictureNumber(*frame), utils::getTimeMicros()};
    released.push_back(frame);
    std::lock_guard<std::mutex> lock(mutex_);
    shown_.push_back(seen);
    changed_.notify_all();
}

std::vector<Shown> NumberedPictureSink::shown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
}

bool NumberedPictureSink::waitUntil(const std::function<bool(const std::vector<Shown>&)>& done) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate runs with the mutex held, so it must use the vector it is given; calling
    // shown() from it would lock the same mutex twice.
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return done(shown_); });
}

VideoLoop::VideoLoop(LossPattern loss, std::weak_ptr<media::FrameReceiver> sink, float pacingFactor,
                     const VideoUplinkStream::Configuration& configuration)
    : lossy_(std::make_shared<LossyTransport>(ends_.first, loss.share, loss.seed, loss.burst)) {
    receiver_ = RtpReceiver::create(kSenderSsrc, kReceiverSsrc, video_stream::kRed, video_stream::kVp8,
                                    video_stream::kFec, packetPool_);
    // Reached from onReceived with the mutex held, so an observer must not call the loop's locking
    // getters.
    receiver_->packetOut = [this](const std::shared_ptr<Packet>& packet) {
        if (releasedObserver_) {
            releasedObserver_(packet->sequenceNumber);
        }
        payloadReader_.onPacket(packet);
    };
    receiver_->rtcpOut = [this](Packet& packet) { ends_.second->sendPacket(packet.data, static_cast<int>(packet.size)); };
    receiver_->reportStats = [](std::uint32_t, std::uint32_t, std::uint8_t, std::uint32_t) {};
    // Adds up per-interval counts, so packets rebuilt in an interval still running are not in the
    // total yet.
    receiver_->intervalStats = [this](std::uint16_t, std::uint32_t, std::uint32_t, std::uint32_t recovered) {
        recovered_ += recovered;
    };
    receiver_->jitterBuffer()->setFecAllowed(true);
    payloadReader_.setPacketPool(packetPool_);
    // Three bytes for each pixel, 57600 for the default 160 by 120.
    payloadReader_.setMaxPartitionSize(configuration.width * configuration.height * 3);
    payloadReader_.setFrameCallback([this](FrameWithPartitions& frame) {
        ++assembled_;
        // A refused frame still counts as assembled and still reaches the diagnosis, which is told
        // the outcome.
        const bool decoded = player_->decode(frame);
        decoded_ += decoded ? 1 : 0;
        diagnosis_->onAssembled(frame, decoded);
    });
    feedback_.setSendCallback([this](const std::uint8_t* data, std::size_t length) {
        ends_.second->sendPacket(data, static_cast<int>(length));
    });
    // The frame callback above looks up player_ only when it runs, so the player must exist before
    // the media handler below lets packets in.
    player_ = VideoDownlinkPlayer::create(kSender, std::make_shared<VideoDecoderVP8>(), std::move(sink), framePool_, true);
    player_->setKeyFrameRequestHandler([this] { onKeyFrameRequest(); });
    player_->setFrameSizeHandler([](int, int) {});
    ends_.second->setMediaPacketHandler([this](const std::uint8_t* data, int length) { onReceived(data, length); });

    VideoUplinkProcessor::Settings settings;
    settings.targetBitrate = 600;
    settings.complexity = static_cast<std::uint32_t>(-6);  // the fastest real-time setting
    settings.pacingFactor = pacingFactor;
    uplink_ = VideoUplinkStream::create(0, kSenderSsrc, std::make_shared<FixedCpuLoad>(20, 0, 5), nullptr, framePool_,
                                        std::make_shared<VideoEncoderVP8>(), std::make_shared<RtpPayloadSerializerVP8>(),
                                        packetPool_, settings, configuration);
    // The uplink's packet callback owns the lossy transport, so a strong pointer back to the
    // uplink here would form a cycle and neither would be freed.
    lossy_->setMediaPacketHandler([uplink = std::weak_ptr<VideoUplinkStream>(uplink_)](const std::uint8_t* data,
                                                                                         int length) {
        // The packet is built on a writable buffer, while the transport hands out const bytes; the
        // copy lives until the call returns.
        std::vector<std::uint8_t> rtcp(data, data + length);
        if (const auto alive = uplink.lock()) {
            alive->onRtcpPacket(Packet(rtcp.data(), static_cast<std::uint32_t>(rtcp.size())));
        }
    });
    // Counted before the transport decides on loss, so the sent totals include lost packets. The
    // captures are shared pointers rather than this, so the callback does not depend on the loop's
    // lifetime.
    uplink_->setPacketCallback([lossy = lossy_, sent = sent_, diagnosis = diagnosis_](const Packet& packet) {
        sent->count(packet.data, packet.size);
        diagnosis->onSent(packet.data, packet.size);
        lossy->sendPacket(packet.data, static_cast<int>(packet.size));
    });
    uplink_->setFecAllowed(true);
    // Started only after its callbacks are set and the receiving end is ready, so the first packet
    // already has its whole path.
    uplink_->start();
    reportNoQueueing();
}

VideoLoop::~VideoLoop() {
    // The source stops first, then both ends, whose handlers use members that are about to be
    // destroyed.
    uplink_->stop();
    ends_.first->stop();
    ends_.second->stop();
}

void VideoLoop::setReleasedObserver(std::function<void(std::uint16_t)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    releasedObserver_ = std::move(observer);
}

int VideoLoop::keyFrameRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return keyFrameRequests_;
}

int VideoLoop::pictureLossIndications() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return plis_;
}

std::uint32_t VideoLoop::recovered() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return recovered_;
}

// A media service reports the path's queueing ("RRCS") to every sender, which turns FEC on
// only after such a report; here the receiving end makes the one report, of none.
void VideoLoop::reportNoQueueing() {
    // An RTCP application packet: 0x80 is version 2, 204 the packet type, and length 3 means four
    // 32-bit words, 16 bytes. After a zero SSRC and the name, the last word is the reported value,
    // zero.
    const std::uint8_t report[] = {0x80, 204, 0, 3, 0, 0, 0, 0, 'R', 'R', 'C', 'S', 0, 0, 0, 0};
    ends_.second->sendPacket(report, sizeof report);
}

// RTCP only once the stream's RTP flows, and never the sender's receiver reports.
void VideoLoop::onReceived(const std::uint8_t* data, int length) {
    const auto size = static_cast<std::size_t>(length);
    // Held through the whole chain below, including reassembly and decoding of any frame this
    // packet completes.
    std::lock_guard<std::mutex> lock(mutex_);
    if (utils::rtp::isRtcp(data, size)) {
        if (receivedRtp_ && !utils::rtp::isRtcpReceiverReport(data, size)) {
            receiver_->depacketizer()->onRtcp(data, size);
        }
        return;
    }
    // Opens the way for later RTCP; what came before the first RTP packet has been dropped, not
    // kept.
    receivedRtp_ = true;
    received_.count(data, size);
    receiver_->depacketizer()->onRtp(data, size);
}

std::string VideoLoop::report(const std::vector<Shown>& shown) const {
    // Guards the receive-side counters; captured_ is atomic because capture() raises it without
    // this lock.
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text = std::to_string(captured_) + " pictures captured; sent " + std::to_string(sent_->frames()) +
                       " frames in " + std::to_string(sent_->rtpPackets()) + " RTP packets, of which " +
                       std::to_string(lossy_->lost()) + " lost and " + std::to_string(recovered_) +
                       " rebuilt from FEC in whole two-second intervals; received " + std::to_string(received_.frames()) + " frames in " +
                       std::to_string(received_.rtpPackets()) + " packets; " + std::to_string(assembled_) +
                       " frames assembled, " + std::to_string(decoded_) + " decoded, " +
                       std::to_string(shown.size()) + " shown";
    if (!shown.empty()) {
        text += " (numbers " + std::to_string(shown.front().number) + " to " + std::to_string(shown.back().number) +
                ")";
    }
    return text + "; " + std::to_string(keyFrameRequests_) + " key frames asked for in " + std::to_string(plis_) +
           " picture loss indications; " + diagnosis_->describe();
}

// Called inside decode, with the mutex held.
void VideoLoop::onKeyFrameRequest() {
    // Counted even when no indication follows, so this number can exceed plis_.
    ++keyFrameRequests_;
    const auto now = static_cast<std::int64_t>(utils::getMonotonicMicros());
    // The first request goes out whatever the clock says, since lastPli_ is still 0 then. After
    // one sent at 5.0 s, a request at 5.9 s is dropped, not postponed, and one at 6.0 s is sent.
    if (plis_ > 0 && now - lastPli_ < kPliInterval.count()) {
        return;
    }
    lastPli_ = now;
    ++plis_;
    diagnosis_->onPictureLossIndication();
    feedback_.sendPli();
}

}  // namespace tlv::test::video_loop
