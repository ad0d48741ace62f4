#pragma once

#include "tlv_sdk/voice/VoiceEngineTypes.h"
#include "tlv_sdk/voice/core/DoubleTalkDetector.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace webrtc {
class AudioProcessing;
}

namespace tlv::voice {

// The captured signal's processing over webrtc-audio-processing 0.3: echo control against
// the played-out signal, noise suppression, gain control, high-pass filter, voice activity.
// The mobile echo control is made for 16 kHz (0.3 refuses other rates on its 16-bit
// interface), so the processing rate is 16 kHz while it is on and 48 kHz otherwise.
// The echo control runs apart from the rest: its suppression cuts a near-end voice whenever
// far-end sound plays at once, so frames the near end dominates pass around it.
// Thread-safe: capture and playout call from their threads.
class AudioProcessor {
public:
    AudioProcessor();
    ~AudioProcessor();

    int rateHz() const;

    // One 10 ms mono frame at rateHz(), processed in place. `delayMs` is the time between a
    // sample's playout and its capture coming back. Returns the voice-activity decision.
    bool processCapture(std::vector<std::int16_t>& frame, int delayMs, unsigned& analogLevel);
    // Whether playout needs analysing as the far end.
    bool echoControlOn() const;
    // One 10 ms mono frame of playout at rateHz(): the far end the echo control removes.
    void analyzeRender(const std::vector<std::int16_t>& frame);

    // False when the processing library refuses.
    bool setNs(bool enable, NsModes mode);
    void ns(bool& enabled, NsModes& mode) const;
    bool setAgc(bool enable, AgcModes mode);
    void agc(bool& enabled, AgcModes& mode) const;
    bool setEc(bool enable, EcModes mode);
    void ec(bool& enabled, EcModes& mode) const;
    bool setAecmMode(AecmModes mode, bool comfortNoise);
    void aecmMode(AecmModes& mode, bool& comfortNoise) const;
    bool setHighPassFilter(bool enable);

private:
    bool applyEc(bool enable, EcModes mode);
    // Delays the frame by `samples`, carrying them over from the frame before.
    void holdBack(std::vector<float>& frame, int samples);
    bool mobileEchoControlOn() const { return ecEnabled_ && ecMode_ == kEcAecm; }

    mutable std::mutex lock_;
    std::unique_ptr<webrtc::AudioProcessing> echo_;  // echo control alone
    std::unique_ptr<webrtc::AudioProcessing> apm_;   // the rest: filter, noise, gain, voice activity
    DoubleTalkDetector doubleTalk_;
    NsModes nsMode_ = kNsModerateSuppression;
    AgcModes agcMode_ = kAgcAdaptiveAnalog;
    bool ecEnabled_ = false;
    EcModes ecMode_ = kEcConference;
    AecmModes aecmMode_ = kAecmSpeakerphone;
    bool comfortNoise_ = true;
    std::vector<float> buffer_;
    std::vector<float> cancelled_;
    std::vector<float> heldBack_;  // the microphone's last samples not yet passed on
};

}  // namespace tlv::voice
