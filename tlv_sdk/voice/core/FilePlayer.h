#pragma once

#include "tlv_sdk/voice/VoiceEngineTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tlv::voice {

// A sound file read whole and converted to 48 kHz mono, then played 10 ms at a time.
// A file beginning with a RIFF/WAVE header is read as WAV (16-bit PCM, one or two channels,
// any rate) whatever format it was given as, so its header never plays as a click.
class FilePlayer {
public:
    // Empty when the file cannot be read or is not such audio.
    static std::optional<FilePlayer> open(const std::string& path, FileFormats format, bool loop, float volumeScaling,
                                          int startPointMs, int stopPointMs);

    // Adds the next 480 samples into `mix` (saturating); false once the file has ended.
    bool mixInto(std::vector<std::int32_t>& mix);
    bool playing() const { return position_ < samples_.size(); }

private:
    std::vector<std::int16_t> samples_;
    std::size_t position_ = 0;
    bool loop_ = false;
    float volume_ = 1.0f;
};

}  // namespace tlv::voice
