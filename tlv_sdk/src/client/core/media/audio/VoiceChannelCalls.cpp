/*
 * Turns the voice engine's return codes into log records and, where the caller cannot go on, into
 * exceptions. The error code logged is the one VoEBase reports right after the failed call.
 */
#include "tlv_sdk/src/client/core/media/audio/VoiceChannelCalls.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"

#include <algorithm>

namespace tlv::media::voice_calls {

int createChannel(WebRtc& engine) {
    voice::VoEBase* base = engine.getVoEBase();
    const int channel = base->CreateChannel();
    if (channel == -1) {
        TLV_LOG_ERROR("failed to create voice engine channel: " << base->LastError());
        throw MediaException("Failed to create voice engine channel", error_code::kVoiceEngineFailed);
    }
    return channel;
}

bool succeeded(WebRtc& engine, int result) {
    if (result == 0) {
        return true;
    }
    TLV_LOG_ERROR("VoiceEngine error, code: " << engine.getVoEBase()->LastError());
    return false;
}

void require(WebRtc& engine, int result) {
    if (!succeeded(engine, result)) {
        throw MediaException("VoiceEngine error", error_code::kVoiceEngineFailed);
    }
}

int scaledSpeechLevel(unsigned level) {
    // Integer division rounds down: level 5 gives 1275 / 9 = 141 and level 9 gives 255; level 10
    // would give 283 and is capped.
    return static_cast<int>(std::min(level * 255u / 9u, 255u));
}

}  // namespace tlv::media::voice_calls
