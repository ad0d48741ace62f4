/*
 * Wraps libopus for mono 16-bit audio, one class for each direction. Encoding copies the mono
 * samples into each channel of an interleaved buffer and returns the compressed bytes. Normal
 * decoding, FEC recovery and concealment share one routine: they differ in the payload and flag
 * passed to opus_decode, and the channels are then averaged. Each object owns a libopus state that
 * carries over between calls, so frames must go through in stream order.
 */
#include "tlv_sdk/voice/core/OpusCodec.h"

#include "tlv_sdk/voice/core/CodecTable.h"

#include <opus/opus.h>

#include <stdexcept>

namespace tlv::voice {
namespace {
constexpr int kMaxPayload = 1500;
constexpr int kExpectedLossPercent = 10;
constexpr std::size_t kMaxFrameSamples = 5760;  // 120 ms, Opus's longest frame
}  // namespace

OpusFrameEncoder::OpusFrameEncoder(int channels, int bitrate) : channels_(channels) {
    int error = OPUS_OK;
    encoder_ = opus_encoder_create(kOpusRateHz, channels, OPUS_APPLICATION_VOIP, &error);
    if (encoder_ == nullptr) {
        throw std::runtime_error(opus_strerror(error));
    }
    opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(bitrate));
    opus_encoder_ctl(encoder_, OPUS_SET_INBAND_FEC(1));
    // In-band FEC needs both settings: with an expected loss of 0 the encoder would spend no bits
    // on it.
    opus_encoder_ctl(encoder_, OPUS_SET_PACKET_LOSS_PERC(kExpectedLossPercent));
    interleaved_.resize(static_cast<std::size_t>(kOpusFrameSamples * channels));
}

OpusFrameEncoder::~OpusFrameEncoder() {
    opus_encoder_destroy(encoder_);
}

std::vector<std::uint8_t> OpusFrameEncoder::encode(const std::int16_t* samples) {
    // With two channels, sample 3 lands at positions 6 and 7.
    for (int i = 0; i < kOpusFrameSamples; ++i) {
        for (int c = 0; c < channels_; ++c) {
            interleaved_[static_cast<std::size_t>(i * channels_ + c)] = samples[i];
        }
    }
    std::vector<std::uint8_t> payload(kMaxPayload);
    const opus_int32 size =
        opus_encode(encoder_, interleaved_.data(), kOpusFrameSamples, payload.data(), kMaxPayload);
    // A negative size is an Opus error code, returned to the caller as an empty payload.
    payload.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    return payload;
}

OpusFrameDecoder::OpusFrameDecoder(int channels) : channels_(channels) {
    int error = OPUS_OK;
    decoder_ = opus_decoder_create(kOpusRateHz, channels, &error);
    if (decoder_ == nullptr) {
        throw std::runtime_error(opus_strerror(error));
    }
    interleaved_.resize(kMaxFrameSamples * static_cast<std::size_t>(channels));
}

OpusFrameDecoder::~OpusFrameDecoder() {
    opus_decoder_destroy(decoder_);
}

bool OpusFrameDecoder::decode(const std::uint8_t* payload, std::size_t length, std::size_t frameSamples,
                              std::vector<std::int16_t>& out) {
    return run(payload, length, frameSamples, false, out);
}

bool OpusFrameDecoder::decodeFec(const std::uint8_t* payload, std::size_t length, std::size_t frameSamples,
                                 std::vector<std::int16_t>& out) {
    // The payload is that of the following packet, so this call comes before the normal decode of
    // the same payload.
    return run(payload, length, frameSamples, true, out);
}

bool OpusFrameDecoder::conceal(std::size_t frameSamples, std::vector<std::int16_t>& out) {
    // A null payload makes Opus extrapolate from its decoder state.
    return run(nullptr, 0, frameSamples, false, out);
}

bool OpusFrameDecoder::run(const std::uint8_t* payload, std::size_t length, std::size_t frameSamples, bool fec,
                           std::vector<std::int16_t>& out) {
    // Sized and zeroed first, so a failed call still leaves silence of the requested length.
    out.assign(frameSamples, 0);
    if (frameSamples > kMaxFrameSamples) {
        return false;
    }
    // The frame size is the room offered: a longer packet fails, a shorter one leaves zeros at the
    // end of the output. For FEC and concealment it is the duration to produce, a multiple of 2.5
    // ms.
    const int decoded = opus_decode(decoder_, payload, static_cast<opus_int32>(length), interleaved_.data(),
                                    static_cast<int>(frameSamples), fec ? 1 : 0);
    if (decoded <= 0) {
        return false;
    }
    const auto count = std::min(static_cast<std::size_t>(decoded), frameSamples);
    for (std::size_t i = 0; i < count; ++i) {
        // Two channels at 32767 add up to 65534, too much for 16 bits, so the sum is an int until
        // divided.
        int sum = 0;
        for (int c = 0; c < channels_; ++c) {
            sum += interleaved_[i * static_cast<std::size_t>(channels_) + static_cast<std::size_t>(c)];
        }
        out[i] = static_cast<std::int16_t>(sum / channels_);
    }
    return true;
}

}  // namespace tlv::voice
