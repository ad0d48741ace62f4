#pragma once

#include "tlv_sdk/voice/VoiceEngineTypes.h"

#include <cstdint>
#include <string>

namespace tlv::media {

// The audio codecs a stream can be made with, by selection number.
struct AudioCodec {
    static constexpr int kIsac = 0;
    static constexpr int kOpus = 1;

    int payloadType = 0;
    std::string name;
    int frequency = 0;   // Hz, also the RTP clock rate
    int packetSize = 0;  // samples per packet
    int channels = 0;
    int rate = 0;  // bit/s

    // An unknown selection gives the empty description, which the voice engine refuses.
    static AudioCodec forSelection(int selection);
    // The voice engine's record of this codec; the name is cut to 31 characters.
    voice::CodecInst toCodecInst() const;
};

}  // namespace tlv::media
