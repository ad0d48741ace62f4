/*
 * Maps a selection number to codec parameters, and those to the voice engine's fixed-size record.
 */
#include "tlv_sdk/src/client/core/media/audio/AudioCodec.h"

#include <algorithm>

namespace tlv::media {

AudioCodec AudioCodec::forSelection(int selection) {
    switch (selection) {
    case kIsac:
        // 480 samples at 16000 Hz make a 30 ms packet.
        return {103, "isac", 16000, 480, 1, 32000};
    case kOpus:
        return {111, "opus", 48000, 960, 2, 64000};
    default:
        return {};
    }
}

voice::CodecInst AudioCodec::toCodecInst() const {
    voice::CodecInst codec;
    codec.pltype = payloadType;
    // Leaves one byte for the NUL, which copy_n does not write.
    const std::size_t length = std::min(name.size(), sizeof(codec.plname) - 1);
    std::copy_n(name.begin(), length, codec.plname);
    codec.plname[length] = '\0';
    codec.plfreq = frequency;
    codec.pacsize = packetSize;
    codec.channels = static_cast<std::size_t>(channels);
    codec.rate = rate;
    return codec;
}

}  // namespace tlv::media
