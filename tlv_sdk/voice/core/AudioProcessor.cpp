/*
 * Runs 10 ms frames through two webrtc processing instances, one for echo control alone and one
 * for everything else. A captured frame is turned to float and cancelled in a copy; then either
 * that copy or the delayed microphone signal goes on through the second instance and back to 16
 * bits. Playout reaches both as the far end, and the double-talk detector too while echo control
 * is on. One non-recursive mutex covers settings, buffers and both instances, so public methods
 * must not call each other, and the private helpers rely on their caller holding it.
 */
#include "tlv_sdk/voice/core/AudioProcessor.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <stdexcept>

namespace tlv::voice {
namespace {

constexpr int kFullRateHz = 48000;
constexpr int kMobileEchoRateHz = 16000;
constexpr float kScale = 32768.0f;
constexpr int kMaxAnalogLevel = 255;

// How long 0.3's echo controls hold the signal back (their block and band filters), in samples
// at the rates they run at; what passes around them is held back as long, to stay in step.
int echoControlLatency(int rateHz) {
    // 112 samples at 16 kHz are 7 ms, 382 at 48 kHz just under 8 ms. Both are shorter than a 10 ms
    // frame, so holdBack() never has to carry more than one frame over.
    return rateHz == kMobileEchoRateHz ? 112 : 382;
}

// Modes without a case of their own become moderate. setNs() replaces kNsUnchanged by the stored
// mode before it gets here.
webrtc::NoiseSuppression::Level nsLevel(NsModes mode) {
    switch (mode) {
    case kNsLowSuppression:
        return webrtc::NoiseSuppression::kLow;
    case kNsConference:
    case kNsHighSuppression:
        return webrtc::NoiseSuppression::kHigh;
    case kNsVeryHighSuppression:
        return webrtc::NoiseSuppression::kVeryHigh;
    default:
        return webrtc::NoiseSuppression::kModerate;
    }
}

webrtc::GainControl::Mode agcMode(AgcModes mode) {
    switch (mode) {
    case kAgcAdaptiveDigital:
        return webrtc::GainControl::kAdaptiveDigital;
    case kAgcFixedDigital:
        return webrtc::GainControl::kFixedDigital;
    default:
        return webrtc::GainControl::kAdaptiveAnalog;
    }
}

// Dividing by 32768 maps the 16-bit range onto -1 up to just below 1, the range webrtc's float
// interface works in.
void toFloat(const std::vector<std::int16_t>& in, std::vector<float>& out) {
    out.resize(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        out[i] = static_cast<float>(in[i]) / kScale;
    }
}

// `out` is not resized, so it must already hold as many samples as `in`. Clamping comes before the
// cast because converting an out-of-range float to an integer is undefined: 1.0 scales to 32768
// and is stored as 32767.
void toInt16(const std::vector<float>& in, std::vector<std::int16_t>& out) {
    for (std::size_t i = 0; i < in.size(); ++i) {
        const float value = in[i] * kScale;
        out[i] = static_cast<std::int16_t>(value > 32767.f ? 32767.f : (value < -32768.f ? -32768.f : value));
    }
}

}  // namespace

AudioProcessor::AudioProcessor()
    : echo_(webrtc::AudioProcessing::Create()), apm_(webrtc::AudioProcessing::Create()) {
    if (!echo_ || !apm_) {
        throw std::runtime_error("cannot create audio processing");
    }
    // Only voice detection is switched on here. Noise suppression and gain control just get the
    // level and mode the members start with, so that ns() and agc() report what the library is set
    // to.
    apm_->voice_detection()->Enable(true);
    apm_->gain_control()->set_analog_level_limits(0, kMaxAnalogLevel);
    apm_->noise_suppression()->set_level(nsLevel(nsMode_));
    apm_->gain_control()->set_mode(agcMode(agcMode_));
}

AudioProcessor::~AudioProcessor() = default;

int AudioProcessor::rateHz() const {
    std::lock_guard<std::mutex> guard(lock_);
    return mobileEchoControlOn() ? kMobileEchoRateHz : kFullRateHz;
}

bool AudioProcessor::processCapture(std::vector<std::int16_t>& frame, int delayMs, unsigned& analogLevel) {
    std::lock_guard<std::mutex> guard(lock_);
    // A frame lasts 10 ms, so a hundred of them make a second: 480 samples mean 48000 Hz, 160 mean
    // 16000 Hz.
    const int rate = static_cast<int>(frame.size() * 100);
    toFloat(frame, buffer_);
    const webrtc::StreamConfig config(rate, 1);
    if (ecEnabled_) {
        // Cancelling in a copy keeps the microphone signal in buffer_, which is still needed if
        // the near end dominates.
        cancelled_ = buffer_;
        float* cancelledChannels[] = {cancelled_.data()};
        // The library wants the delay set anew before each ProcessStream() while an echo control
        // is on.
        echo_->set_stream_delay_ms(delayMs);
        if (echo_->ProcessStream(cancelledChannels, config, config, cancelledChannels) !=
            webrtc::AudioProcessing::kNoError) {
            // `frame` and `analogLevel` are still untouched here, so on failure the caller keeps
            // the unprocessed frame; the result reads the same as no voice.
            return false;
        }
        // Runs for each frame, whichever signal is chosen below: heldBack_ must carry on without
        // gaps, and both signals must lie equally late, or switching between them would make the
        // sound jump in time.
        holdBack(buffer_, echoControlLatency(rate));
        if (!doubleTalk_.nearEndDominates(buffer_)) {
            buffer_.swap(cancelled_);
        }
    }
    // Adaptive analog gain control needs the current microphone level before the frame and gives
    // its recommendation after it, hence the order around ProcessStream().
    apm_->gain_control()->set_stream_analog_level(static_cast<int>(analogLevel));
    float* channels[] = {buffer_.data()};
    if (apm_->ProcessStream(channels, config, config, channels) != webrtc::AudioProcessing::kNoError) {
        return false;
    }
    toInt16(buffer_, frame);
    // In the digital modes, or with gain control off, the caller's level stays as it was.
    if (apm_->gain_control()->is_enabled() && apm_->gain_control()->mode() == webrtc::GainControl::kAdaptiveAnalog) {
        analogLevel = static_cast<unsigned>(apm_->gain_control()->stream_analog_level());
    }
    return apm_->voice_detection()->stream_has_voice();
}

void AudioProcessor::holdBack(std::vector<float>& frame, int samples) {
    const auto held = static_cast<std::size_t>(std::min<int>(samples, static_cast<int>(frame.size())));
    // After a clear this fills up with silence. With 480 samples and 382 held, the buffer grows to
    // 862: the first 480 go out, 382 old and 98 new, and the last 382 wait for the next frame.
    heldBack_.resize(held, 0.f);
    heldBack_.insert(heldBack_.end(), frame.begin(), frame.end());
    std::copy(heldBack_.begin(), heldBack_.begin() + static_cast<std::ptrdiff_t>(frame.size()), frame.begin());
    heldBack_.erase(heldBack_.begin(), heldBack_.begin() + static_cast<std::ptrdiff_t>(frame.size()));
}

bool AudioProcessor::echoControlOn() const {
    std::lock_guard<std::mutex> guard(lock_);
    return ecEnabled_;
}

void AudioProcessor::analyzeRender(const std::vector<std::int16_t>& frame) {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<float> render;
    toFloat(frame, render);
    const float* channels[] = {render.data()};
    const int rate = static_cast<int>(render.size() * 100);
    // Gain control takes the far end into account too.
    apm_->AnalyzeReverseStream(channels, render.size(), rate, webrtc::AudioProcessing::kMono);
    // With echo control off, neither echo_ nor the detector learns of the far end, which is why
    // applyEc() resets the detector when it is switched.
    if (ecEnabled_) {
        echo_->AnalyzeReverseStream(channels, render.size(), rate, webrtc::AudioProcessing::kMono);
        doubleTalk_.addFarEnd(render);
    }
}

bool AudioProcessor::setNs(bool enable, NsModes mode) {
    std::lock_guard<std::mutex> guard(lock_);
    // kNsUnchanged keeps the stored mode and only switches suppression on or off. The mode is
    // stored once the library has accepted both calls.
    const NsModes applied = mode == kNsUnchanged ? nsMode_ : mode;
    if (apm_->noise_suppression()->set_level(nsLevel(applied)) != 0 || apm_->noise_suppression()->Enable(enable) != 0) {
        return false;
    }
    nsMode_ = applied;
    return true;
}

void AudioProcessor::ns(bool& enabled, NsModes& mode) const {
    std::lock_guard<std::mutex> guard(lock_);
    enabled = apm_->noise_suppression()->is_enabled();
    mode = nsMode_;
}

bool AudioProcessor::setAgc(bool enable, AgcModes mode) {
    std::lock_guard<std::mutex> guard(lock_);
    const AgcModes applied = mode == kAgcUnchanged ? agcMode_ : mode;
    if (apm_->gain_control()->set_mode(agcMode(applied)) != 0 || apm_->gain_control()->Enable(enable) != 0) {
        return false;
    }
    agcMode_ = applied;
    return true;
}

void AudioProcessor::agc(bool& enabled, AgcModes& mode) const {
    std::lock_guard<std::mutex> guard(lock_);
    enabled = apm_->gain_control()->is_enabled();
    mode = agcMode_;
}

bool AudioProcessor::setEc(bool enable, EcModes mode) {
    std::lock_guard<std::mutex> guard(lock_);
    return applyEc(enable, mode == kEcUnchanged ? ecMode_ : mode);
}

// The caller holds lock_. Disabling switches both controls off, whatever the mode.
bool AudioProcessor::applyEc(bool enable, EcModes mode) {
    const bool mobile = mode == kEcAecm;
    // 0.3 refuses one echo control while the other is on: switch the other off first.
    webrtc::EchoCancellation* full = echo_->echo_cancellation();
    webrtc::EchoControlMobile* mobileControl = echo_->echo_control_mobile();
    if ((mobile || !enable) && full->Enable(false) != 0) {
        return false;
    }
    if ((!mobile || !enable) && mobileControl->Enable(false) != 0) {
        return false;
    }
    if (enable && mobile) {
        if (mobileControl->Enable(true) != 0 ||
            mobileControl->set_routing_mode(static_cast<webrtc::EchoControlMobile::RoutingMode>(aecmMode_)) != 0 ||
            mobileControl->enable_comfort_noise(comfortNoise_) != 0) {
            return false;
        }
    } else if (enable) {
        if (full->Enable(true) != 0 || full->set_suppression_level(webrtc::EchoCancellation::kHighSuppression) != 0) {
            return false;
        }
    }
    // Must come before the two assignments below, since mobileEchoControlOn() still has to answer
    // for the old settings. Going from kEcConference to kEcAecm while enabled resets, as the rate
    // drops to 16 kHz; going between two modes of the full control does not.
    if (enable != ecEnabled_ || (enable && mobile) != mobileEchoControlOn()) {
        doubleTalk_.reset();  // a new rate or a restarted echo control
        heldBack_.clear();
    }
    ecEnabled_ = enable;
    ecMode_ = mode;
    return true;
}

void AudioProcessor::ec(bool& enabled, EcModes& mode) const {
    std::lock_guard<std::mutex> guard(lock_);
    enabled = ecEnabled_;
    mode = ecMode_;
}

bool AudioProcessor::setAecmMode(AecmModes mode, bool comfortNoise) {
    std::lock_guard<std::mutex> guard(lock_);
    // The casts to RoutingMode carry the number over unchanged, so the range is checked first and
    // both enums must count alike.
    if (mode < kAecmQuietEarpieceOrHeadset || mode > kAecmLoudSpeakerphone) {
        return false;
    }
    // Stored even while the mobile control is off: applyEc() sets both again when it switches that
    // control on.
    aecmMode_ = mode;
    comfortNoise_ = comfortNoise;
    webrtc::EchoControlMobile* mobileControl = echo_->echo_control_mobile();
    return mobileControl->set_routing_mode(static_cast<webrtc::EchoControlMobile::RoutingMode>(mode)) == 0 &&
           mobileControl->enable_comfort_noise(comfortNoise) == 0;
}

void AudioProcessor::aecmMode(AecmModes& mode, bool& comfortNoise) const {
    std::lock_guard<std::mutex> guard(lock_);
    mode = aecmMode_;
    comfortNoise = comfortNoise_;
}

bool AudioProcessor::setHighPassFilter(bool enable) {
    std::lock_guard<std::mutex> guard(lock_);
    return apm_->high_pass_filter()->Enable(enable) == 0;
}

}  // namespace tlv::voice
