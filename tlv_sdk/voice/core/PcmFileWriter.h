#pragma once

#include "tlv_sdk/voice/core/Resampler.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tlv::voice {

// A raw dump: 16-bit mono PCM at 16 kHz, whatever rate the frames come at. The file is the
// owner's alone (mode 0600, also when it existed before); a symbolic link is not followed.
class PcmFileWriter {
public:
    PcmFileWriter() = default;
    ~PcmFileWriter();
    PcmFileWriter(const PcmFileWriter&) = delete;
    PcmFileWriter& operator=(const PcmFileWriter&) = delete;

    // False when the file cannot be created. Writing ends before the file would pass
    // `maxBytes` (0: no limit).
    bool open(const std::string& path, std::size_t maxBytes = 0);
    void write(const std::vector<std::int16_t>& frame, int rateHz);

private:
    int file_ = -1;
    std::size_t maxBytes_ = 0;
    std::size_t written_ = 0;
    Resampler resampler_;
    std::vector<std::int16_t> converted_;
    std::vector<char> bytes_;
};

}  // namespace tlv::voice
