// libvpx called directly, configured as the engine configures its VP8 encoder and decoder: the
// reference that the engine's video costs are measured beside.
#pragma once

#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <cstddef>
#include <cstdint>

namespace bench {

// The CPU-used value the video channel gives for the default complexity.
constexpr std::int32_t kVp8CpuUsed = -6;

// Kilobits per second, the unit of libvpx's target bitrate. Width alone decides: 1280x720 gets
// 2000, 640x480 gets 1000.
inline std::uint32_t vp8BitrateFor(int width) { return width >= 1280 ? 2000 : 1000; }

// Owns one libvpx encoder context for a fixed picture size. Each encode depends on the pictures
// before it, so one object serves one stream, fed in order.
class RawVp8Encoder {
public:
    RawVp8Encoder(int width, int height, unsigned int threads) {
        vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config_, 0);
        config_.g_threads = threads;
        config_.g_w = static_cast<unsigned int>(width);
        config_.g_h = static_cast<unsigned int>(height);
        // Ticks are microseconds, so encode() takes its timestamp and duration in them: a picture
        // at 30 per second lasts about 33333.
        config_.g_timebase = {1, 1000000};
        config_.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT | VPX_ERROR_RESILIENT_PARTITIONS;
        // No lookahead: a picture's packets can be fetched right after it is handed in, which the
        // loop in encode() relies on.
        config_.g_lag_in_frames = 0;
        config_.rc_end_usage = VPX_CBR;
        config_.rc_target_bitrate = vp8BitrateFor(width);
        config_.rc_min_quantizer = 2;
        config_.rc_max_quantizer = 56;
        config_.rc_undershoot_pct = 100;
        config_.rc_overshoot_pct = 15;
        // Buffer sizes are in milliseconds at the target bitrate: 1000 at 2000 kbit/s is 2000
        // kbit, and the model starts half full.
        config_.rc_buf_sz = 1000;
        config_.rc_buf_initial_sz = 500;
        config_.rc_buf_optimal_sz = 600;
        // The encoder places no key frames by itself after the first picture, and encode()
        // requests none.
        config_.kf_mode = VPX_KF_DISABLED;
        // Partition output makes libvpx return each partition as its own packet instead of one per
        // frame. The controls below need the initialised context.
        vpx_codec_enc_init(&codec_, vpx_codec_vp8_cx(), &config_, VPX_CODEC_USE_PSNR | VPX_CODEC_USE_OUTPUT_PARTITION);
        vpx_codec_control(&codec_, VP8E_SET_CPUUSED, kVp8CpuUsed);
        vpx_codec_control(&codec_, VP8E_SET_STATIC_THRESHOLD, 1U);
        vpx_codec_control(&codec_, VP8E_SET_TUNING, static_cast<int>(VP8_TUNE_SSIM));
        vpx_codec_control(&codec_, VP8E_SET_TOKEN_PARTITIONS, static_cast<int>(VP8_ONE_TOKENPARTITION));
        // Caps a key frame at six times the average frame's share of the bitrate.
        vpx_codec_control(&codec_, VP8E_SET_MAX_INTRA_BITRATE_PCT, 600U);
        vpx_codec_control(&codec_, VP8E_SET_ENABLEAUTOALTREF, 0U);
        vpx_codec_control(&codec_, VP8E_SET_NOISE_SENSITIVITY, 0U);
    }
    ~RawVp8Encoder() { vpx_codec_destroy(&codec_); }

    RawVp8Encoder(const RawVp8Encoder&) = delete;
    RawVp8Encoder& operator=(const RawVp8Encoder&) = delete;

    // Encodes one contiguous I420 picture; `onPartition` gets each compressed partition (the
    // last of a frame flagged so). Returns the bytes of compressed output.
    template <typename OnPartition>
    std::size_t encode(std::uint8_t* i420, std::int64_t timestamp, std::int64_t duration, OnPartition onPartition) {
        vpx_image_t image;
        // Wraps the caller's memory without copying. Rows are taken as rounded up to 4 bytes, so a
        // tightly packed picture needs a width divisible by 4.
        vpx_img_wrap(&image, VPX_IMG_FMT_I420, config_.g_w, config_.g_h, 4, i420);
        vpx_codec_encode(&codec_, &image, timestamp, static_cast<unsigned long>(duration), 0, VPX_DL_REALTIME);
        std::size_t bytes = 0;
        vpx_codec_iter_t iterator = nullptr;
        while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&codec_, &iterator)) {
            // With PSNR switched on, the encoder also returns statistics packets, which are not
            // compressed output and must not be counted.
            if (packet->kind == VPX_CODEC_CX_FRAME_PKT) {
                bytes += packet->data.frame.sz;
                onPartition(static_cast<const std::uint8_t*>(packet->data.frame.buf), packet->data.frame.sz,
                            (packet->data.frame.flags & VPX_FRAME_IS_FRAGMENT) == 0);
            }
        }
        return bytes;
    }

    std::size_t encode(std::uint8_t* i420, std::int64_t timestamp, std::int64_t duration) {
        return encode(i420, timestamp, duration, [](const std::uint8_t*, std::size_t, bool) {});
    }

private:
    vpx_codec_enc_cfg_t config_{};
    vpx_codec_ctx_t codec_{};
};

// Takes a frame's partitions as they come, as the engine's decoder does, with its deblocking.
class RawVp8Decoder {
public:
    RawVp8Decoder() {
        vpx_codec_dec_cfg_t config{};
        config.threads = 1;
        // With input fragments on, a decode call only takes in a partition; decoding waits for the
        // flush in decode().
        vpx_codec_dec_init(&codec_, vpx_codec_vp8_dx(), &config, VPX_CODEC_USE_INPUT_FRAGMENTS | VPX_CODEC_USE_POSTPROC);
        vp8_postproc_cfg_t postproc{};
        postproc.post_proc_flag = VP8_DEBLOCK | VP8_DEMACROBLOCK;
        postproc.deblocking_level = 3;
        vpx_codec_control(&codec_, VP8_SET_POSTPROC, &postproc);
    }
    ~RawVp8Decoder() { vpx_codec_destroy(&codec_); }

    RawVp8Decoder(const RawVp8Decoder&) = delete;
    RawVp8Decoder& operator=(const RawVp8Decoder&) = delete;

    // One partition; after the frame's last, the picture it decoded to (null when none).
    const vpx_image_t* decode(const std::uint8_t* data, std::size_t size, bool last) {
        // libvpx keeps the pointer rather than a copy, so the memory of every partition must stay
        // valid until the call with `last` set returns.
        vpx_codec_decode(&codec_, data, static_cast<unsigned int>(size), nullptr, 0);
        if (!last) {
            return nullptr;
        }
        // Null data of size zero marks the end of the frame and starts the actual decoding;
        // without it no picture would come out.
        vpx_codec_decode(&codec_, nullptr, 0, nullptr, 0);
        vpx_codec_iter_t iterator = nullptr;
        const vpx_image_t* picture = nullptr;
        while (const vpx_image_t* image = vpx_codec_get_frame(&codec_, &iterator)) {
            // The image belongs to the decoder: use it before the next decode() call or the
            // object's end.
            picture = image;
        }
        return picture;
    }

private:
    vpx_codec_ctx_t codec_{};
};

}  // namespace bench
