#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct OpusEncoder;
struct OpusDecoder;

namespace tlv::voice {

// Opus at 48 kHz in 20 ms frames, for a mono engine: the encoder duplicates the mono signal
// into every coded channel and the decoder mixes the channels down.
class OpusFrameEncoder {
public:
    // Voice application with in-band FEC for the loss a receiver may report.
    OpusFrameEncoder(int channels, int bitrate);
    ~OpusFrameEncoder();
    OpusFrameEncoder(const OpusFrameEncoder&) = delete;
    OpusFrameEncoder& operator=(const OpusFrameEncoder&) = delete;

    // 960 mono samples in; the packet's payload, empty on failure.
    std::vector<std::uint8_t> encode(const std::int16_t* samples);

private:
    OpusEncoder* encoder_ = nullptr;
    int channels_;
    std::vector<std::int16_t> interleaved_;
};

class OpusFrameDecoder {
public:
    explicit OpusFrameDecoder(int channels);
    ~OpusFrameDecoder();
    OpusFrameDecoder(const OpusFrameDecoder&) = delete;
    OpusFrameDecoder& operator=(const OpusFrameDecoder&) = delete;

    // Each gives `frameSamples` mono samples at 48 kHz, or false when Opus fails.
    bool decode(const std::uint8_t* payload, std::size_t length, std::size_t frameSamples, std::vector<std::int16_t>& out);
    // The frame before `payload`, from its in-band FEC data (concealed when there is none).
    bool decodeFec(const std::uint8_t* payload, std::size_t length, std::size_t frameSamples,
                   std::vector<std::int16_t>& out);
    bool conceal(std::size_t frameSamples, std::vector<std::int16_t>& out);

private:
    bool run(const std::uint8_t* payload, std::size_t length, std::size_t frameSamples, bool fec,
             std::vector<std::int16_t>& out);

    OpusDecoder* decoder_ = nullptr;
    int channels_;
    std::vector<std::int16_t> interleaved_;
};

}  // namespace tlv::voice
