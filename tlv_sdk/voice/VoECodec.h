#pragma once

#include "tlv_sdk/voice/VoiceEngine.h"

namespace tlv::voice {

// What a channel sends and which payload types it decodes.
class VoECodec : public VoESubInterface {
public:
    static VoECodec* GetInterface(VoiceEngine* engine);

    virtual int SetSendCodec(int channel, const CodecInst& codec) = 0;
    // Decodes `codec` when received under its payload type.
    virtual int SetRecPayloadType(int channel, const CodecInst& codec) = 0;
    // Voice-activity detection of the channel's sent audio; DTX stays off.
    virtual int SetVADStatus(int channel, bool enable, VadModes mode = kVadConventional, bool disableDTX = false) = 0;
};

}  // namespace tlv::voice
