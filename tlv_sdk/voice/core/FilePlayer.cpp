/*
 * Loads a whole sound file into memory, turns it into mono samples at the Opus rate and adds them
 * to a mix block by block. Opening finds the PCM bytes, either through the WAV chunks or by taking
 * the raw bytes as mono at the rate of the given format, then averages the channels, cuts out the
 * requested range and resamples it. Mixing afterwards only moves a position through the finished
 * samples.
 */
#include "tlv_sdk/voice/core/FilePlayer.h"

#include "tlv_sdk/voice/core/CodecTable.h"
#include "tlv_sdk/voice/core/Resampler.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace tlv::voice {
namespace {

constexpr std::size_t kMaxFileBytes = 64u << 20;  // a sound, not a recording of hours
constexpr std::size_t kFrameSamples = 480;

// Put together byte by byte, so neither host byte order nor alignment matters: 80 BB 00 00 gives
// 0xBB80, 48000.
std::uint32_t le32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16) |
           (std::uint32_t{bytes[3]} << 24);
}

std::uint16_t le16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

bool isWav(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
           std::memcmp(bytes.data() + 8, "WAVE", 4) == 0;
}

// data points into the file's byte vector, which must outlive this.
struct Pcm {
    const std::uint8_t* data = nullptr;
    std::size_t bytes = 0;
    int rateHz = 0;
    int channels = 1;
};

// Walks the chunks; every size is checked against what remains.
std::optional<Pcm> readWav(const std::vector<std::uint8_t>& bytes) {
    Pcm pcm;
    bool haveFormat = false;
    std::size_t position = 12;
    while (position + 8 <= bytes.size()) {
        const std::uint8_t* chunk = bytes.data() + position;
        const std::size_t size = le32(chunk + 4);
        const std::size_t available = bytes.size() - position - 8;
        // The body starts at chunk + 8; its last field read ends at byte 16, hence the minimum
        // size. A shorter one is stepped over like an unknown chunk.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && size <= available) {
            const std::uint16_t encoding = le16(chunk + 8);
            pcm.channels = le16(chunk + 10);
            pcm.rateHz = static_cast<int>(le32(chunk + 12));
            const std::uint16_t bits = le16(chunk + 22);
            if (encoding != 1 || bits != 16 || pcm.channels < 1 || pcm.channels > 2 || pcm.rateHz < 8000 ||
                pcm.rateHz > 192000) {
                return std::nullopt;
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0 && haveFormat) {
            pcm.data = chunk + 8;
            pcm.bytes = std::min(size, available);  // writers that never filled in the size
            return pcm;
        }
        if (size > available) {
            return std::nullopt;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 14 bytes, header included.
        position += 8 + size + (size & 1);
    }
    return std::nullopt;
}

int rawRate(FileFormats format) {
    switch (format) {
    case kFileFormatPcm8kHzFile:
        return 8000;
    case kFileFormatPcm32kHzFile:
        return 32000;
    default:
        return 16000;
    }
}

}  // namespace

std::optional<FilePlayer> FilePlayer::open(const std::string& path, FileFormats format, bool loop, float volumeScaling,
                                           int startPointMs, int stopPointMs) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    // Opened at its end, the file tells its size at once; -1 stands for a failed open and is
    // refused below.
    const std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : -1;
    if (size < 0 || static_cast<std::uint64_t>(size) > kMaxFileBytes) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(bytes.data()), size);
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    std::optional<Pcm> pcm;
    // Bytes without the header but declared as WAV leave pcm empty, and opening fails.
    if (isWav(bytes)) {
        pcm = readWav(bytes);
    } else if (format != kFileFormatWavFile) {
        pcm = Pcm{bytes.data(), bytes.size(), rawRate(format), 1};
    }
    if (!pcm) {
        return std::nullopt;
    }
    // Rounds down, so an incomplete last frame is dropped: 10 stereo bytes make 2 frames.
    const std::size_t frames = pcm->bytes / (2u * static_cast<std::size_t>(pcm->channels));
    std::vector<std::int16_t> mono(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        int sum = 0;
        for (int c = 0; c < pcm->channels; ++c) {
            sum += static_cast<std::int16_t>(le16(pcm->data + 2 * (i * static_cast<std::size_t>(pcm->channels) + static_cast<std::size_t>(c))));
        }
        mono[i] = static_cast<std::int16_t>(sum / pcm->channels);
    }
    // 500 ms at 44100 Hz is sample 22050. A stop point of 0 or less means the end of the file, and
    // one past the end is cut to it. An empty range is refused, which covers a file without
    // samples too.
    const auto startSample = static_cast<std::size_t>(startPointMs) * static_cast<std::size_t>(pcm->rateHz) / 1000;
    const auto stopSample = stopPointMs > 0
                                ? std::min(frames, static_cast<std::size_t>(stopPointMs) * static_cast<std::size_t>(pcm->rateHz) / 1000)
                                : frames;
    if (startPointMs < 0 || startSample >= stopSample) {
        return std::nullopt;
    }
    FilePlayer player;
    Resampler resampler;
    resampler.convert(mono.data() + startSample, stopSample - startSample, pcm->rateHz, kOpusRateHz, player.samples_);
    player.loop_ = loop;
    player.volume_ = volumeScaling;
    return player;
}

// A file of 1000 samples, not looped, fills two blocks of 480; the third call adds the last 40,
// leaves the rest of the mix as it was and returns false. A looped one wraps inside the block, so
// no gap is heard.
bool FilePlayer::mixInto(std::vector<std::int32_t>& mix) {
    for (std::size_t i = 0; i < kFrameSamples && i < mix.size(); ++i) {
        if (position_ >= samples_.size()) {
            if (!loop_ || samples_.empty()) {
                return false;
            }
            position_ = 0;
        }
        mix[i] += static_cast<std::int32_t>(static_cast<float>(samples_[position_++]) * volume_);
    }
    return playing() || loop_;
}

}  // namespace tlv::voice
