#pragma once

#include "tlv_sdk/voice/interfaces/SubInterfaces.h"

namespace tlv::voice {

// The engine object behind VoiceEngine: the shared core and one instance of each sub-interface.
class VoiceEngineImpl : public VoiceEngine {
public:
    ~VoiceEngineImpl() override = default;

    // False while any interface is held.
    bool unreferenced() const;

    EngineCore core;
    VoEBaseImpl base{core};
    VoECodecImpl codec{core};
    VoEFileImpl file{core};
    VoENetworkImpl network{core};
    VoERTP_RTCPImpl rtpRtcp{core};
    VoEHardwareImpl hardware{core};
    VoEVideoSyncImpl videoSync{core};
    VoEVolumeControlImpl volumeControl{core};
    VoEAudioProcessingImpl audioProcessing{core};
    VoEExternalMediaImpl externalMedia{core};
};

}  // namespace tlv::voice
