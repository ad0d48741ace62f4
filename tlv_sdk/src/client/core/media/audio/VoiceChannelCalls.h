#pragma once

#include "tlv_sdk/src/client/core/media/audio/WebRtc.h"

namespace tlv::media::voice_calls {

// A new voice engine channel; a failure is logged and thrown as MediaException 4005
// "Failed to create voice engine channel".
int createChannel(WebRtc& engine);
// True for a result of 0; anything else is logged as "VoiceEngine error, code: " and the
// engine's last error.
bool succeeded(WebRtc& engine, int result);
// As succeeded, but a failure is thrown as MediaException 4005 "VoiceEngine error".
void require(WebRtc& engine, int result);
// The engine's speech level, 0 to 9, on the scale 0 to 255.
int scaledSpeechLevel(unsigned level);

}  // namespace tlv::media::voice_calls
