/*
 * Sets a channel's codecs and voice detection. The channel reports a codec problem as text, with
 * an empty string for success, and that text becomes the detail of kCodecNotAvailable.
 */
#include "tlv_sdk/voice/interfaces/SubInterfaces.h"

namespace tlv::voice {

int VoECodecImpl::SetSendCodec(int id, const CodecInst& codec) {
    return withChannel(id, [&](Channel& channel) {
        const std::string problem = channel.setSendCodec(codec);
        return problem.empty() ? 0 : core_.fail(error::kCodecNotAvailable, "SetSendCodec: " + problem);
    });
}

int VoECodecImpl::SetRecPayloadType(int id, const CodecInst& codec) {
    return withChannel(id, [&](Channel& channel) {
        const std::string problem = channel.setReceiveCodec(codec);
        return problem.empty() ? 0 : core_.fail(error::kCodecNotAvailable, "SetRecPayloadType: " + problem);
    });
}

int VoECodecImpl::SetVADStatus(int id, bool enable, VadModes mode, bool /*disableDTX*/) {
    return withChannel(id, [&](Channel& channel) {
        // The mode is only checked against the range of the enum; the channel receives just the
        // on/off switch. The check applies when switching off too.
        if (mode < kVadConventional || mode > kVadAggressiveHigh) {
            return core_.fail(error::kInvalidArgument, "SetVADStatus: unknown mode " + std::to_string(mode));
        }
        channel.setVad(enable);
        return 0;
    });
}

}  // namespace tlv::voice
