/*
 * Turns RTCP feedback into a target bitrate and frame rate for the video uplink. Feedback is
 * filtered and copied on the caller's thread, then a worker task updates the estimator, and the
 * result goes through adapt to the channel and through onCongestionCheck to the congestion
 * listener. A timer stands in for feedback that does not come after a full restart. The callbacks
 * and profiles are set without a lock, so they belong before the first task.
 */
#include "tlv_sdk/src/client/core/media/video/VideoQualityController.h"

#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"

#include <algorithm>
#include <cmath>

namespace tlv::media::video {
namespace {

constexpr std::int64_t kRestartHoldMicros = 300000000;
constexpr std::int64_t kMinFpsChangeIntervalMicros = 2000000;
constexpr std::int32_t kMinFps = 2;
constexpr std::int32_t kFpsStep = 2;
constexpr std::int32_t kCongestedBelowKbps = 64;
constexpr std::int32_t kClearAboveKbps = 128;
constexpr std::int32_t kLowBandwidthKbps = 128;
constexpr std::int32_t kCongestionReports = 3;
constexpr std::uint8_t kRtcpXr = 207;
constexpr std::size_t kMinXrSize = 8;

// The bitrate a w x h picture at f fps wants, in kbit/s before rounding.
double bitrateScale(std::int32_t width, std::int32_t height, std::int32_t fps) {
    // 1280 x 720 at 30 fps has 14400 blocks of 64 pixels and comes to about 1179.6, so
    // upperBitrate is 1184 and lowerBitrate, from 471.8, is 472. The negative exponent makes a
    // larger picture cost fewer bits per pixel, and the root makes four times the frame rate cost
    // only twice the bits.
    const double pixels = static_cast<double>(width) * height;
    return std::sqrt(static_cast<double>(fps)) *
           (500 + (pixels / 64) * (4 + 256 * std::pow(pixels / 4800, -0.6))) / 1000;
}

std::int32_t roundUpTo8(double kbps) { return (static_cast<std::int32_t>(kbps + 0.5) + 7) & ~7; }

// Rounds down, so that the target does not exceed the estimate: 1500000 bit/s gives 1496.
std::int32_t estimateKbps(std::uint32_t bitsPerSecond) { return static_cast<std::int32_t>(bitsPerSecond / 1000) & ~7; }

bool isFeedback(const std::uint8_t* data, std::size_t length) {
    // The length is tested before data[1], the RTCP packet type, is read.
    return utils::rtp::isRemb(data, length) || utils::rtp::isRtcpReceiverReport(data, length) ||
           (length >= kMinXrSize && data[1] == kRtcpXr);
}

}  // namespace

std::int32_t VideoQualityController::upperBitrate(std::int32_t width, std::int32_t height, std::int32_t fps) {
    return roundUpTo8(bitrateScale(width, height, fps));
}

std::int32_t VideoQualityController::lowerBitrate(std::int32_t width, std::int32_t height, std::int32_t fps) {
    return roundUpTo8(0.4 * bitrateScale(width, height, fps));
}

std::shared_ptr<VideoQualityController> VideoQualityController::create(std::shared_ptr<CpuAdaptation> cpuAdaptation,
                                                                       std::shared_ptr<TaskWorker> worker) {
    return std::shared_ptr<VideoQualityController>(
        new VideoQualityController(std::move(cpuAdaptation), worker ? std::move(worker) : TaskWorker::create("video quality")));
}

VideoQualityController::VideoQualityController(std::shared_ptr<CpuAdaptation> cpuAdaptation,
                                               std::shared_ptr<TaskWorker> worker)
    : cpuAdaptation_(std::move(cpuAdaptation)), worker_(std::move(worker)) {}

VideoQualityController::~VideoQualityController() {
    stop();
}

// The worker stays: a task that runs on (this call may come from it) goes on using it.
void VideoQualityController::stop() { worker_->stop(); }

void VideoQualityController::postTask(std::function<void(VideoQualityController&)> work) {
    // The weak pointer keeps a queued task from prolonging the controller's life. While a task
    // runs it holds a strong one, so the last reference can go away on the worker itself.
    // weak_from_this needs a shared owner, which create provides.
    worker_->post([weak = weak_from_this(), work = std::move(work)] {
        if (const auto self = weak.lock()) {
            work(*self);
        }
    });
}

void VideoQualityController::addProfile(const std::string& name, std::shared_ptr<AdaptationProfile> profile) {
    profiles_[name] = std::move(profile);
    // The first profile becomes active at once; later ones wait for selectProfile. This runs on
    // the caller's thread, unlike selectProfile.
    if (profiles_.size() == 1) {
        activeProfile_ = profiles_.begin()->second;
        cpuAdaptation_->setAdaptationProfile(activeProfile_);
    }
}

void VideoQualityController::selectProfile(const std::string& name) {
    postTask([name](VideoQualityController& self) {
        const auto found = self.profiles_.find(name);
        if (found == self.profiles_.end() || found->second == self.activeProfile_) {
            return;
        }
        // A restart time of 0 means no hold, so the next setVideoFormat starts over in full. An
        // unknown name or the profile already in use changes nothing.
        self.restartPending_ = true;
        self.restartTime_ = 0;
        self.activeProfile_ = found->second;
        self.cpuAdaptation_->setAdaptationProfile(self.activeProfile_);
    });
}

void VideoQualityController::restart() {
    postTask([](VideoQualityController& self) {
        self.restartPending_ = true;
        // Stamping the time starts the hold: a setVideoFormat in the next 5 minutes only lowers
        // the current values to the new limits, and a later one starts over.
        self.restartTime_ = self.worker_->monotonicNow();
    });
}

void VideoQualityController::setMediaTransportType(MediaTransportType type) {
    postTask([type](VideoQualityController& self) { self.transportType_ = type; });
}

void VideoQualityController::setVideoFormat(std::int32_t width, std::int32_t height, std::int32_t fps) {
    postTask([width, height, fps](VideoQualityController& self) {
        self.width_ = width;
        self.height_ = height;
        self.maxFps_ = fps;
        self.maxBitrate_ = upperBitrate(width, height, fps);
        // A restart within the last 5 minutes only tightens the bounds.
        if (self.restartPending_ &&
            (self.restartTime_ == 0 || self.restartTime_ < self.worker_->monotonicNow() - kRestartHoldMicros)) {
            // Starts at the bottom of the window, for example 472 kbit/s for 1280 x 720 at 30 fps.
            // The estimator counts in bit/s, hence the factor 1000 below. The first format ever
            // set comes this way too, as restartPending_ begins true and restartTime_ 0.
            self.currentBitrate_ = lowerBitrate(width, height, fps);
            self.currentFps_ = fps;
            if (self.applyCallback_) {
                self.applyCallback_(self.currentBitrate_, self.currentFps_);
            }
            self.estimator_.setInitialRate(static_cast<std::uint32_t>(self.currentBitrate_) * 1000);
            self.estimator_.reset();
            self.armEstimateTimeout();
        } else {
            self.currentBitrate_ = std::min(self.currentBitrate_, self.maxBitrate_);
            self.currentFps_ = std::min(self.currentFps_, self.maxFps_);
        }
        // Cleared on both paths, so a further format change without a new restart only tightens
        // the bounds.
        self.restartPending_ = false;
    });
}

void VideoQualityController::addSsrc(std::uint32_t ssrc) {
    postTask([ssrc](VideoQualityController& self) { self.estimator_.registerSsrc(ssrc); });
}

void VideoQualityController::removeSsrc(std::uint32_t ssrc) {
    postTask([ssrc](VideoQualityController& self) { self.estimator_.unregisterSsrc(ssrc); });
}

void VideoQualityController::checkBandwidthState() {
    postTask([](VideoQualityController& self) {
        const LayerState state = self.layerState();
        if (state.cameraKbps <= 0 && estimateKbps(self.estimator_.currentRate()) > kLowBandwidthKbps &&
            self.bandwidthStateCallback_) {
            self.bandwidthStateCallback_(true);
        }
    });
}

void VideoQualityController::onRtcpPacket(const std::uint8_t* data, std::size_t length) {
    if (!isFeedback(data, length)) {
        return;
    }
    // The task runs after this call has returned, so it needs its own copy of the caller's bytes.
    auto copy = std::make_shared<Packet>();
    copy->reserve(static_cast<std::uint32_t>(length));
    std::copy(data, data + length, copy->data);
    copy->size = static_cast<std::uint32_t>(length);
    postTask([copy](VideoQualityController& self) { self.onFeedback(*copy); });
}

void VideoQualityController::onFeedback(const Packet& packet) {
    // Feedback of an accepted kind ends the timeout even if the estimator then makes nothing of
    // it. It is not armed again here, only by a full restart in setVideoFormat.
    worker_->cancel(timeoutTimer_);
    if (!estimator_.onRtcp(packet.data, packet.size, worker_->now(), worker_->monotonicNow())) {
        return;
    }
    const std::int32_t estimate = estimateKbps(estimator_.currentRate());
    adapt(estimate);
    onCongestionCheck(estimate);
}

void VideoQualityController::armEstimateTimeout() {
    worker_->cancel(timeoutTimer_);
    timeoutTimer_ = worker_->postDelayed(
        [weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                self->onEstimateTimeout();
            }
        },
        kEstimateTimeoutMicros);
}

// No feedback: assume half of what was hoped for, down to the estimator's floor.
void VideoQualityController::onEstimateTimeout() {
    estimator_.setInitialRate(std::max(estimator_.initialRate() / 2, SenderRateControl::kMinInitialRate));
    estimator_.reset();
    // Whole multiples of 8 kbit/s, like estimateKbps: 236000 / 8000 = 29, times 8 gives 232.
    const auto estimate = static_cast<std::int32_t>(estimator_.currentRate() / 8000 * 8);
    adapt(estimate);
    onCongestionCheck(estimate);
    // Keeps the timer going, so the assumed rate halves again every 5 seconds until feedback
    // cancels it.
    worker_->repeatCurrent(kEstimateTimeoutMicros);
}

VideoRateAdaptation::LayerState VideoQualityController::layerState() const {
    LayerState state;
    if (layerStateCallback_) {
        layerStateCallback_(state);
    }
    return state;
}

void VideoQualityController::adapt(std::int32_t estimateKbps) {
    const LayerState state = layerState();
    // The upper bitrate follows the rate really captured: a camera that delivers 15 of 30 fps gets
    // the window of 15. Without a layer-state callback the capture rate reads 0 and counts as 2.
    const std::int32_t captureFps = std::min<std::int32_t>(std::max<std::int32_t>(state.captureFps, kMinFps), maxFps_);
    maxBitrate_ = upperBitrate(width_, height_, captureFps);

    const std::int64_t now = worker_->monotonicNow();
    std::int32_t fps = currentFps_;
    if (state.inputFps > 0 && (lastFpsChange_ == 0 || now - lastFpsChange_ >= kMinFpsChangeIntervalMicros)) {
        std::int32_t proposed = state.inputFps;
        // The proposal starts from what reaches the encoder and probes upwards only if the encoder
        // nearly keeps up. At 15 fps, an input of 14 with CPU to spare proposes 16, while an input
        // of 10 proposes 10, or 8 under overload.
        if (cpuAdaptation_->hasCpuHeadroom() && proposed >= currentFps_ - 1) {
            proposed += kFpsStep;
        } else if (cpuAdaptation_->isCpuOverloaded()) {
            proposed -= kFpsStep;
        }
        fps = std::max(std::min(captureFps, proposed), kMinFps);
        if (fps != currentFps_) {
            lastFpsChange_ = now;
        }
    }

    std::int32_t bitrate = estimateKbps;
    // A picture already good enough gains nothing from more bits: hold the rate.
    if (activeProfile_ && state.psnr > activeProfile_->threshold1) {
        if (currentBitrate_ < lowerBitrate(width_, height_, maxFps_)) {
            currentBitrate_ = estimateKbps;
        } else {
            // The rate may still fall but not rise: at 600 kbit/s an estimate of 900 leaves 600,
            // and one of 500 gives 500.
            bitrate = std::min(estimateKbps, currentBitrate_);
        }
    }
    bitrate = std::min(bitrate, maxBitrate_);

    if (fps == currentFps_ && bitrate == currentBitrate_) {
        return;
    }
    // Low bandwidth is reported only on the way down; checkBandwidthState gives the opposite
    // report.
    if (bitrate < currentBitrate_ && bitrate <= kLowBandwidthKbps && bandwidthStateCallback_) {
        bandwidthStateCallback_(false);
    }
    // The pair is stored only once the channel has taken it, so a refused change is worked out
    // afresh at the next estimate.
    if (applyCallback_ && applyCallback_(bitrate, fps)) {
        currentFps_ = fps;
        currentBitrate_ = bitrate;
    }
}

void VideoQualityController::onCongestionCheck(std::int32_t estimateKbps) {
    // The counter moves between 0 and 3, and estimates from 64 to 128 leave it alone. The run 56,
    // 56, 100, 56 counts 1, 2, 2, 3 and raises congestion; three estimates above 128 then bring it
    // to 0 and clear it. Each change of state is reported once.
    if (estimateKbps < kCongestedBelowKbps) {
        congestionCount_ = std::min(congestionCount_ + 1, kCongestionReports);
        if (congestionCount_ == kCongestionReports && !congested_) {
            congested_ = true;
            if (congestionCallback_) {
                congestionCallback_(1, kCongestionCode, "Congestion detected. Available bandwidth might be too low.");
            }
        }
    } else if (estimateKbps > kClearAboveKbps) {
        congestionCount_ = std::max(congestionCount_ - 1, 0);
        if (congestionCount_ == 0 && congested_) {
            congested_ = false;
            if (congestionCallback_) {
                congestionCallback_(0, kCongestionCode, "Congestion disolved.");
            }
        }
    }
}

}  // namespace tlv::media::video
