/*
 * Dumps audio frames to a raw file with a size limit. Each frame is resampled to 16 kHz, split
 * into little-endian bytes and written straight to the descriptor, which the object owns and
 * closes.
 */
#include "tlv_sdk/voice/core/PcmFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tlv::voice {
namespace {
constexpr int kDumpRateHz = 16000;
}

PcmFileWriter::~PcmFileWriter() {
    if (file_ >= 0) {
        ::close(file_);
    }
}

bool PcmFileWriter::open(const std::string& path, std::size_t maxBytes) {
    // The dumps hold what was said: a file left by someone else, or readable by others
    // before, is made owner-only before anything is written into it.
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) {
        return false;
    }
    // The mode passed to open applies only to a file it creates; an existing one keeps its old
    // mode until this call.
    if (::fchmod(file, 0600) != 0) {
        ::close(file);
        return false;
    }
    // The earlier file is closed only now, so a failed open leaves the running dump in place.
    if (file_ >= 0) {
        ::close(file_);
    }
    file_ = file;
    maxBytes_ = maxBytes;
    written_ = 0;
    return true;
}

void PcmFileWriter::write(const std::vector<std::int16_t>& frame, int rateHz) {
    resampler_.convert(frame.data(), frame.size(), rateHz, kDumpRateHz, converted_);
    bytes_.clear();
    for (const std::int16_t sample : converted_) {
        bytes_.push_back(static_cast<char>(sample & 0xFF));
        bytes_.push_back(static_cast<char>((sample >> 8) & 0xFF));
    }
    // Frames are kept whole: with a limit of 1000 bytes and 320 per 10 ms frame, three are written
    // and the fourth, reaching 1280, is dropped.
    if (file_ < 0 || (maxBytes_ != 0 && written_ + bytes_.size() > maxBytes_)) {
        return;
    }
    std::size_t done = 0;
    while (done < bytes_.size()) {
        // The system may take only part of the bytes, so the loop carries on from where it
        // stopped.
        const ssize_t wrote = ::write(file_, bytes_.data() + done, bytes_.size() - done);
        if (wrote <= 0) {
            return;
        }
        done += static_cast<std::size_t>(wrote);
    }
    written_ += done;
}

}  // namespace tlv::voice
