/*
 * Holds the table of codecs known by name and clock rate, and checks a caller's codec choice
 * against it. The lookup finds the row, and the check turns a missing row, an unavailable one or a
 * parameter Opus cannot take here into a text for the caller.
 */
#include "tlv_sdk/voice/core/CodecTable.h"

#include <cstring>
#include <string.h>
#include <strings.h>

#include <array>

namespace tlv::voice {
namespace {

constexpr std::array<KnownCodec, 3> kCodecs{{
    {"opus", 48000, true},
    // iSAC has no implementation in Debian: its rows stay so a selection of it is named in the error.
    {"isac", 16000, false},
    {"isac", 32000, false},
}};

}  // namespace

CodecInst defaultSendCodec() {
    CodecInst codec;
    codec.pltype = 111;
    std::strcpy(codec.plname, "opus");
    codec.plfreq = kOpusRateHz;
    codec.pacsize = kOpusFrameSamples;
    codec.channels = 2;
    codec.rate = 64000;
    return codec;
}

const KnownCodec* findCodec(const CodecInst& codec) {
    for (const KnownCodec& known : kCodecs) {
        if (strncasecmp(codec.plname, known.name, sizeof(codec.plname)) == 0 && codec.plfreq == known.frequency) {
            return &known;
        }
    }
    return nullptr;
}

std::string codecProblem(const CodecInst& codec) {
    const KnownCodec* known = findCodec(codec);
    // The length is bounded by the field, so a name that fills it without a terminator is read no
    // further than its end.
    const std::string name(codec.plname, strnlen(codec.plname, sizeof(codec.plname)));
    if (known == nullptr) {
        return "unknown codec \"" + name + "\" at " + std::to_string(codec.plfreq) + " Hz";
    }
    // This has to come before the checks below, which speak of Opus only: isac at 16000 Hz stops
    // here, while isac at 48000 Hz has no row and is already reported as unknown.
    if (!known->available) {
        return "codec " + name + " is not available in this build; use opus (payload type 111, 48000 Hz)";
    }
    if (codec.pltype < 0 || codec.pltype > 127) {
        return "payload type out of range: " + std::to_string(codec.pltype);
    }
    if (codec.channels < 1 || codec.channels > 2) {
        return "opus takes one or two channels, not " + std::to_string(codec.channels);
    }
    if (codec.pacsize != kOpusFrameSamples) {
        return "opus packets are 960 samples (20 ms) here, not " + std::to_string(codec.pacsize);
    }
    return {};
}

}  // namespace tlv::voice
