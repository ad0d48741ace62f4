#pragma once

#include "tlv_sdk/src/client/core/media/control/FrameReceiver.h"
#include "tlv_sdk/src/client/core/media/video/RtcpFeedbackSender.h"
#include "tlv_sdk/src/client/core/media/video/RtpPayloadDeserializerVP8.h"
#include "tlv_sdk/src/client/core/media/video/RtpReceiver.h"
#include "tlv_sdk/src/client/core/media/video/VideoDownlinkProcessor.h"
#include "tlv_sdk/src/client/core/media/video/VideoUplinkStream.h"

#include "tests/tlv_sdk/media/video/LoopDiagnosis.h"

#include "tests/tlv_sdk/support/LoopTransport.h"
#include "tests/tlv_sdk/support/LossyTransport.h"
#include "tests/tlv_sdk/support/RtpTally.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One camera stream end to end in memory, for the loopback test and the latency benchmark.
namespace tlv::test::video_loop {

// Ten black or white 16-pixel blocks along the top edge of a picture at least 160 wide carry
// its number (0..1023) through VP8.
void paintNumberedPicture(media::video::Frame& picture, int number);
int readPictureNumber(const media::video::Frame& picture);

// What a sink saw of one frame.
struct Shown {
    int number;
    std::int64_t shownAt;  // wall clock, µs since 1970
};

// Reads the number of every frame it is shown and gives the frame back.
class NumberedPictureSink : public media::FrameReceiver {
public:
    void onSharedFrame(const std::shared_ptr<media::video::Frame>& frame, ReleaseList& released) override;
    void onFrame(const media::video::Frame&) override {}

    std::vector<Shown> shown() const;
    // False only after a generous limit.
    bool waitUntil(const std::function<bool(const std::vector<Shown>&)>& done) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Shown> shown_;
};

// Which RTP packets the loop loses: a share of them, singly or in runs of `burst`, as the
// seed picks. A bare share is a pattern of single losses.
struct LossPattern {
    LossPattern(double share, std::uint32_t burst = 1, std::uint32_t seed = 1)
        : share(share), burst(burst), seed(seed) {}
    double share;
    std::uint32_t burst;
    std::uint32_t seed;
};

// The real uplink stream sends a camera's pictures over a loop that loses a share of the RTP
// (RTCP always passes); the real receive chain (depacketizer, FEC-recovering jitter buffer,
// VP8 payload reader) feeds the downlink player, which plays into the sink. The receive side
// is wired as a downlink stream wires it: one mutex over the chain, its RTCP back over the
// loop, key-frame requests sent as picture loss indications at most once a second.
class VideoLoop {
public:
    static constexpr std::uint32_t kSenderSsrc = 0x5EED0001;
    static constexpr std::uint32_t kReceiverSsrc = 0xC0FFEE;
    static constexpr std::int64_t kSender = 501;
    static constexpr std::chrono::microseconds kPliInterval{1000000};

    // The sender paces its packets at `pacingFactor` times the target bitrate.
    VideoLoop(LossPattern loss, std::weak_ptr<media::FrameReceiver> sink, float pacingFactor = 1.0f,
              const media::video::VideoUplinkStream::Configuration& configuration = {160, 120, 30, true});
    ~VideoLoop();

    VideoLoop(const VideoLoop&) = delete;
    VideoLoop& operator=(const VideoLoop&) = delete;

    // A picture from the camera; its time stamp is its capture time.
    void capture(const media::video::Frame& picture) {
        ++captured_;
        uplink_->onFrame(picture);
    }
    media::video::VideoDownlinkProcessor& player() { return *player_; }
    // Both before the first capture: every RTP packet the uplink sends and whether the loop lost
    // it (on the sender's thread), and the sequence number of every media packet the jitter
    // buffer hands on (on the receiving thread).
    void setSentObserver(LossyTransport::RtpObserver observer) { lossy_->setRtpObserver(std::move(observer)); }
    void setReleasedObserver(std::function<void(std::uint16_t sequence)> observer);

    int keyFrameRequests() const;
    int pictureLossIndications() const;
    // Media packets the jitter buffer rebuilt from FEC.
    std::uint32_t recovered() const;
    int lost() const { return lossy_->lost(); }
    // What the stream did, for a failing test's message: pictures captured, sent, received,
    // decoded and shown, what was lost, rebuilt and asked for again, and why frames were refused.
    std::string report(const std::vector<Shown>& shown) const;

private:
    void reportNoQueueing();
    void onReceived(const std::uint8_t* data, int length);
    void onKeyFrameRequest();

    const std::pair<std::shared_ptr<LoopTransport>, std::shared_ptr<LoopTransport>> ends_ = LoopTransport::createPair();
    const std::shared_ptr<LossyTransport> lossy_;
    const std::shared_ptr<media::video::ObjectPool<media::video::Packet>> packetPool_ =
        std::make_shared<media::video::ObjectPool<media::video::Packet>>();
    const std::shared_ptr<media::video::ObjectPool<media::video::Frame>> framePool_ =
        std::make_shared<media::video::ObjectPool<media::video::Frame>>();
    std::shared_ptr<media::video::VideoUplinkStream> uplink_;

    mutable std::mutex mutex_;  // the receive side
    std::shared_ptr<media::video::RtpReceiver> receiver_;
    media::video::RtpPayloadDeserializerVP8 payloadReader_;
    media::video::RtcpFeedbackSender feedback_{kReceiverSsrc, kSenderSsrc};
    std::shared_ptr<media::video::VideoDownlinkProcessor> player_;
    std::function<void(std::uint16_t)> releasedObserver_;
    bool receivedRtp_ = false;
    std::int64_t lastPli_ = 0;  // monotonic µs
    int keyFrameRequests_ = 0;
    int plis_ = 0;
    std::uint32_t recovered_ = 0;
    std::atomic<int> captured_{0};
    const std::shared_ptr<RtpTally> sent_ = std::make_shared<RtpTally>();
    const std::shared_ptr<LoopDiagnosis> diagnosis_ = std::make_shared<LoopDiagnosis>();
    RtpTally received_;
    int assembled_ = 0;  // frames the payload reader completed
    int decoded_ = 0;
};

}  // namespace tlv::test::video_loop
