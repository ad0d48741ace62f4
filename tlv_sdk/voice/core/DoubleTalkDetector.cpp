/*
 * Decides for each microphone frame whether it is louder than the echo of recent playout can
 * explain. Far frames fill an 8 kHz history and a list of frame energies; each microphone frame is
 * then correlated with that history at every lag, and the strongest lag gives the echo path's
 * gain. Both smoothed sums decay at the same rate, so far and microphone frames are meant to
 * arrive in step.
 */
#include "tlv_sdk/voice/core/DoubleTalkDetector.h"

#include <algorithm>
#include <numeric>

namespace tlv::voice {
namespace {

constexpr std::size_t kDecimatedFrame = 80;                     // 10 ms at 8 kHz
constexpr std::size_t kLags = 3200;                             // 400 ms at 8 kHz
// This makes 3200 / 80 + 2 = 42 entries. The longest lag, 3199, falls in frame 39, whose sum
// reaches entry 40.
constexpr std::size_t kLagFrames = kLags / kDecimatedFrame + 2;
// About two seconds of memory per 10 ms frame.
constexpr double kSmoothing = 0.995;
// A frame this far above the echo the coupling explains is the near end's (9 dB).
constexpr double kNearEndMargin = 8.0;
// The estimate holds once 200 ms of far end were heard; silence below this does not count.
constexpr std::size_t kFarFramesToTell = 20;
constexpr double kAudibleEnergy = 1e-7;  // -70 dBFS

double meanSquare(const std::vector<float>& frame) {
    const double sum = std::inner_product(frame.begin(), frame.end(), frame.begin(), 0.0);
    return frame.empty() ? 0 : sum / static_cast<double>(frame.size());
}

}  // namespace

DoubleTalkDetector::DoubleTalkDetector() {
    reset();
}

void DoubleTalkDetector::reset() {
    farHistory_.assign(kLags + kDecimatedFrame, 0.f);
    correlation_.assign(kLags, 0.0);
    farFrameEnergy_.assign(kLagFrames, 0.0);
    farEnergy_ = 0;
    farFramesHeard_ = 0;
}

void DoubleTalkDetector::decimate(const std::vector<float>& frame, float* out) const {
    const std::size_t factor = frame.size() / kDecimatedFrame;
    for (std::size_t i = 0; i < kDecimatedFrame; ++i) {
        float sum = 0;
        for (std::size_t k = 0; k < factor; ++k) {
            sum += frame[i * factor + k];
        }
        out[i] = sum / static_cast<float>(factor);
    }
}

void DoubleTalkDetector::addFarEnd(const std::vector<float>& frame) {
    // The oldest 80 samples land at the end, where the new frame overwrites them.
    std::rotate(farHistory_.begin(), farHistory_.begin() + kDecimatedFrame, farHistory_.end());
    float* newest = farHistory_.data() + kLags;
    decimate(frame, newest);
    const double energy = meanSquare(frame);
    farFrameEnergy_.push_front(energy);
    farFrameEnergy_.pop_back();
    farEnergy_ = kSmoothing * farEnergy_ + std::inner_product(newest, newest + kDecimatedFrame, newest, 0.0);
    if (energy > kAudibleEnergy) {
        ++farFramesHeard_;
    }
}

// An echo at a lag rarely lines up with one far frame, so the neighbours count too: lag 100 is
// frame 1 and sums entries 0 to 2, while frame 0 has no newer neighbour and sums 0 and 1.
double DoubleTalkDetector::farEnergyAround(std::size_t lagFrames) const {
    const std::size_t from = lagFrames == 0 ? 0 : lagFrames - 1;
    const std::size_t to = std::min(lagFrames + 2, farFrameEnergy_.size());
    return std::accumulate(farFrameEnergy_.begin() + static_cast<std::ptrdiff_t>(from),
                           farFrameEnergy_.begin() + static_cast<std::ptrdiff_t>(to), 0.0);
}

bool DoubleTalkDetector::nearEndDominates(const std::vector<float>& frame) {
    float microphone[kDecimatedFrame];
    decimate(frame, microphone);
    double strongest = 0;
    std::size_t strongestLag = 0;
    for (std::size_t lag = 0; lag < kLags; ++lag) {
        const float* far = farHistory_.data() + kLags - lag;
        float product = 0;
        for (std::size_t i = 0; i < kDecimatedFrame; ++i) {
            product += microphone[i] * far[i];
        }
        correlation_[lag] = kSmoothing * correlation_[lag] + product;
        const double squared = correlation_[lag] * correlation_[lag];
        // Comparing squares lets an echo with inverted polarity count as much as an upright one.
        if (squared > strongest) {
            strongest = squared;
            strongestLag = lag;
        }
    }
    // The correlation above was updated even so, which lets the estimate build up before the first
    // answer is given.
    if (farFramesHeard_ < kFarFramesToTell || farEnergy_ < kAudibleEnergy) {
        return false;
    }
    // Least squares: the echo path's power gain at its strongest lag.
    const double coupling = strongest / (farEnergy_ * farEnergy_);
    const double energy = meanSquare(frame);
    // With a coupling of 0.01 and far energy of 0.03 around the lag, the echo explains 0.0003, so
    // the frame must exceed 0.0024.
    return energy > kAudibleEnergy &&
           energy > kNearEndMargin * coupling * farEnergyAround(strongestLag / kDecimatedFrame);
}

}  // namespace tlv::voice
