#include "tlv_sdk/voice/core/PcmFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

namespace tlv::voice {
namespace {
constexpr int kDumpRateHz = 16000;
}

bool PcmFileWriter::open(const std::string& path) {
    // The microphone's dump is private: the file is made owner-only before it is opened.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return false;
    }
    ::close(descriptor);
    file_.open(path, std::ios::binary | std::ios::trunc);
    return file_.is_open();
}

void PcmFileWriter::write(const std::vector<std::int16_t>& frame, int rateHz) {
    resampler_.convert(frame.data(), frame.size(), rateHz, kDumpRateHz, converted_);
    for (const std::int16_t sample : converted_) {
        const char bytes[2] = {static_cast<char>(sample & 0xFF), static_cast<char>((sample >> 8) & 0xFF)};
        file_.write(bytes, 2);
    }
    file_.flush();
}

}  // namespace tlv::voice
