#pragma once

#include "tlv_sdk/voice/VoEAudioProcessing.h"
#include "tlv_sdk/voice/VoEBase.h"
#include "tlv_sdk/voice/VoECodec.h"
#include "tlv_sdk/voice/VoEExternalMedia.h"
#include "tlv_sdk/voice/VoEFile.h"
#include "tlv_sdk/voice/VoEHardware.h"
#include "tlv_sdk/voice/VoENetwork.h"
#include "tlv_sdk/voice/VoERTP_RTCP.h"
#include "tlv_sdk/voice/VoEVideoSync.h"
#include "tlv_sdk/voice/VoEVolumeControl.h"

namespace tlv::media {

// The engine's one voice engine and its sub-interfaces, shared by everything that plays or
// captures audio. A getter throws MediaException (code -1) when its interface is missing.
class WebRtc {
public:
    virtual ~WebRtc() = default;
    virtual void createVoiceEngine() = 0;
    virtual void releaseAll() = 0;
    virtual voice::VoEBase* getVoEBase() = 0;
    virtual voice::VoEFile* getVoEFile() = 0;
    virtual voice::VoECodec* getVoECodec() = 0;
    virtual voice::VoENetwork* getVoENetwork() = 0;
    virtual voice::VoERTP_RTCP* getVoERTP_RTCP() = 0;
    virtual voice::VoEHardware* getVoEHardware() = 0;
    virtual voice::VoEVideoSync* getVoEVideoSync() = 0;
    virtual voice::VoEVolumeControl* getVoEVolumeControl() = 0;
    virtual voice::VoEAudioProcessing* getVoEAudioProcessing() = 0;
    virtual voice::VoEExternalMedia* getVoEExternalMedia() = 0;
};

}  // namespace tlv::media
