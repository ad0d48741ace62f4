#pragma once

#include "tlv_sdk/voice/VoiceEngine.h"

namespace tlv::voice {

// RTP identity, header extension and RTCP of a channel.
class VoERTP_RTCP : public VoESubInterface {
public:
    static VoERTP_RTCP* GetInterface(VoiceEngine* engine);

    virtual int SetLocalSSRC(int channel, unsigned int ssrc) = 0;
    // Sender and receiver reports of the channel through its transport (on by default).
    virtual int SetRTCPStatus(int channel, bool enable) = 0;
    // The audio-level header extension (RFC 6464) under `id` (1..14) on every sent packet.
    virtual int SetRTPAudioLevelIndicationStatus(int channel, bool enable, unsigned char id = 1) = 0;
};

}  // namespace tlv::voice
