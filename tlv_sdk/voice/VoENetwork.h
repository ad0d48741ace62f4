#pragma once

#include "tlv_sdk/voice/VoiceEngine.h"

namespace tlv::voice {

// Where a channel's packets go and how received packets come in.
class VoENetwork : public VoESubInterface {
public:
    static VoENetwork* GetInterface(VoiceEngine* engine);

    // The transport (kept by the caller) receives the channel's packets on the engine thread.
    virtual int RegisterExternalTransport(int channel, Transport& transport) = 0;
    virtual int DeRegisterExternalTransport(int channel) = 0;
    virtual int ReceivedRTPPacket(int channel, const void* data, std::size_t length) = 0;
};

}  // namespace tlv::voice
