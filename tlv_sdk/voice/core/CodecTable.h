#pragma once

#include "tlv_sdk/voice/VoiceEngineTypes.h"

#include <string>

namespace tlv::voice {

// A codec the engine knows by name and RTP clock rate.
struct KnownCodec {
    const char* name;
    int frequency;
    bool available;  // false: known, but this build cannot code it
};

// The row matching the codec's name (any case) and clock rate, or nullptr.
const KnownCodec* findCodec(const CodecInst& codec);

// Why `codec` cannot be used, or an empty text when it can (Opus at 48 kHz, 20 ms packets,
// one or two channels, a payload type from 0 to 127).
std::string codecProblem(const CodecInst& codec);

// What a channel sends until told otherwise: Opus, payload type 111, 20 ms, stereo, 64 kbit/s.
CodecInst defaultSendCodec();

constexpr int kOpusRateHz = 48000;
constexpr int kOpusFrameSamples = 960;  // 20 ms at 48 kHz

}  // namespace tlv::voice
