#pragma once

#include "tlv_sdk/src/client/core/media/audio/WebRtc.h"
#include "tlv_sdk/voice/AudioDeviceBackend.h"

#include <memory>

namespace tlv::media {

// Creates the voice engine with its trace output in the engine log, obtains its ten
// sub-interfaces and initialises it on this machine's audio device (the sound server's, or
// the silent null device when no server runs); releases them, deletes the engine and closes
// the device in releaseAll (or at destruction, with a warning, when nobody did).
class WebRtcFactory : public WebRtc, public std::enable_shared_from_this<WebRtcFactory> {
public:
    // A factory whose engine is created and initialised; creation failures propagate.
    static std::shared_ptr<WebRtc> create();
    ~WebRtcFactory() override;

    void createVoiceEngine() override;
    void releaseAll() override;
    voice::VoEBase* getVoEBase() override;
    voice::VoEFile* getVoEFile() override;
    voice::VoECodec* getVoECodec() override;
    voice::VoENetwork* getVoENetwork() override;
    voice::VoERTP_RTCP* getVoERTP_RTCP() override;
    voice::VoEHardware* getVoEHardware() override;
    voice::VoEVideoSync* getVoEVideoSync() override;
    voice::VoEVolumeControl* getVoEVolumeControl() override;
    voice::VoEAudioProcessing* getVoEAudioProcessing() override;
    voice::VoEExternalMedia* getVoEExternalMedia() override;

private:
    WebRtcFactory() = default;

    voice::VoiceEngine* voiceEngine_ = nullptr;
    voice::VoEBase* base_ = nullptr;
    voice::VoEFile* file_ = nullptr;
    voice::VoECodec* codec_ = nullptr;
    voice::VoENetwork* network_ = nullptr;
    voice::VoERTP_RTCP* rtpRtcp_ = nullptr;
    voice::VoEHardware* hardware_ = nullptr;
    voice::VoEVideoSync* videoSync_ = nullptr;
    voice::VoEVolumeControl* volumeControl_ = nullptr;
    voice::VoEAudioProcessing* audioProcessing_ = nullptr;
    voice::VoEExternalMedia* externalMedia_ = nullptr;
    std::unique_ptr<voice::AudioDeviceBackend> device_;
};

// The voice engine's trace output as engine log records: warnings, errors and critical
// traces as warnings, the rest as notes, each prefixed "[WEBRTC] ".
class WebRtcLogger : public voice::TraceCallback {
public:
    static WebRtcLogger& instance();
    void Print(voice::TraceLevel level, const char* message, int length) override;
};

}  // namespace tlv::media
