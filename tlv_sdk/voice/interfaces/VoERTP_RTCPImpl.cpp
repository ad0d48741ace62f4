/*
 * Sets a channel's RTP identity, RTCP switch and audio-level header extension. Values are checked
 * here before the channel sees them.
 */
#include "tlv_sdk/voice/interfaces/SubInterfaces.h"

namespace tlv::voice {

int VoERTP_RTCPImpl::SetLocalSSRC(int id, unsigned int ssrc) {
    return withChannel(id, [&](Channel& channel) {
        // The SSRC identifies the stream to receivers, so it is fixed while the channel sends. Set
        // it before StartSend or after StopSend.
        if (channel.sending()) {
            return core_.fail(error::kWrongState, "SetLocalSSRC while channel " + std::to_string(id) + " sends");
        }
        channel.setSsrc(ssrc);
        return 0;
    });
}

int VoERTP_RTCPImpl::SetRTCPStatus(int id, bool enable) {
    return withChannel(id, [&](Channel& channel) {
        channel.setRtcp(enable);
        return 0;
    });
}

int VoERTP_RTCPImpl::SetRTPAudioLevelIndicationStatus(int id, bool enable, unsigned char extensionId) {
    return withChannel(id, [&](Channel& channel) {
        // One-byte header elements have IDs 1 to 14; 15 is reserved.
        if (enable && (extensionId < 1 || extensionId > 14)) {
            return core_.fail(error::kInvalidArgument, "audio-level extension id must be 1 to 14");
        }
        channel.setAudioLevelExtension(enable, extensionId);
        return 0;
    });
}

}  // namespace tlv::voice
