#pragma once

#include "tlv_sdk/voice/core/Resampler.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace tlv::voice {

// A raw dump: 16-bit mono PCM at 16 kHz, whatever rate the frames come at.
class PcmFileWriter {
public:
    // False when the file cannot be created.
    bool open(const std::string& path);
    void write(const std::vector<std::int16_t>& frame, int rateHz);

private:
    std::ofstream file_;
    Resampler resampler_;
    std::vector<std::int16_t> converted_;
};

}  // namespace tlv::voice
