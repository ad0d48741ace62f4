// Our VP8 send path against libvpx called directly with the same settings, one thread,
// real-time deadline and a fixed speed (a negative CPU-used value, as the video channel gives;
// a positive one lets each encoder pick its own speed from the time it measures), interleaved
// per picture, alternating which goes first, so both see the same machine state and neither
// always gets the cold picture; each is timed in the thread's CPU time. Two paths of ours:
// Vp8Encode takes a pre-allocated I420 picture through VideoEncoderVP8 and
// RtpPayloadSerializerVP8; Vp8Uplink takes a captured YUY2 picture through the whole uplink's
// work per frame: PreProcessorYuv, then encoder and serializer. Counters: pictures per second
// of each and ours as a fraction of libvpx's (goal: at least 0.9, and 60 fps at 640x480).
#include "tlv_sdk/src/client/core/media/video/PreProcessorYuv.h"
#include "tlv_sdk/src/client/core/media/video/RtpPayloadSerializerVP8.h"
#include "tlv_sdk/src/client/core/media/video/VideoEncoderVP8.h"

#include "tests/tlv_sdk/media/video/SyntheticVideo.h"

#include <benchmark/benchmark.h>

#include <libyuv/convert_from.h>

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace tlv::media::video {
namespace {

// CPU time of the calling thread: both encoders run on it alone (one encoder thread), and
// time spent preempted on a busy machine counts for neither.
struct Clock {
    using duration = std::chrono::nanoseconds;
    static std::chrono::nanoseconds now() {
        timespec time{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
    }
};

constexpr int kDistinctPictures = 16;
constexpr std::int64_t kFrameInterval = 33333;
constexpr std::int32_t kCpuUsed = -6;  // the channel's value for the default complexity

std::uint32_t bitrateFor(int width) { return width >= 1280 ? 2000 : 1000; }

// libvpx alone, configured as our encoder configures it.
class RawEncoder {
public:
    RawEncoder(int width, int height) {
        vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config_, 0);
        config_.g_threads = 1;
        config_.g_w = static_cast<unsigned int>(width);
        config_.g_h = static_cast<unsigned int>(height);
        config_.g_timebase = {1, 1000000};
        config_.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT | VPX_ERROR_RESILIENT_PARTITIONS;
        config_.g_lag_in_frames = 0;
        config_.rc_end_usage = VPX_CBR;
        config_.rc_target_bitrate = bitrateFor(width);
        config_.rc_min_quantizer = 2;
        config_.rc_max_quantizer = 56;
        config_.rc_undershoot_pct = 100;
        config_.rc_overshoot_pct = 15;
        config_.rc_buf_sz = 1000;
        config_.rc_buf_initial_sz = 500;
        config_.rc_buf_optimal_sz = 600;
        config_.kf_mode = VPX_KF_DISABLED;
        vpx_codec_enc_init(&codec_, vpx_codec_vp8_cx(), &config_, VPX_CODEC_USE_PSNR | VPX_CODEC_USE_OUTPUT_PARTITION);
        vpx_codec_control(&codec_, VP8E_SET_CPUUSED, kCpuUsed);
        vpx_codec_control(&codec_, VP8E_SET_STATIC_THRESHOLD, 1U);
        vpx_codec_control(&codec_, VP8E_SET_TUNING, static_cast<int>(VP8_TUNE_SSIM));
        vpx_codec_control(&codec_, VP8E_SET_TOKEN_PARTITIONS, static_cast<int>(VP8_ONE_TOKENPARTITION));
        vpx_codec_control(&codec_, VP8E_SET_MAX_INTRA_BITRATE_PCT, 600U);
        vpx_codec_control(&codec_, VP8E_SET_ENABLEAUTOALTREF, 0U);
        vpx_codec_control(&codec_, VP8E_SET_NOISE_SENSITIVITY, 0U);
    }
    ~RawEncoder() { vpx_codec_destroy(&codec_); }

    // Bytes of compressed output.
    std::size_t encode(const Frame& picture) {
        vpx_image_t image;
        vpx_img_wrap(&image, VPX_IMG_FMT_I420, config_.g_w, config_.g_h, 4, picture.planes[0]);
        vpx_codec_encode(&codec_, &image, picture.timestamp, kFrameInterval, 0, VPX_DL_REALTIME);
        std::size_t bytes = 0;
        vpx_codec_iter_t iterator = nullptr;
        while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&codec_, &iterator)) {
            if (packet->kind == VPX_CODEC_CX_FRAME_PKT) {
                bytes += packet->data.frame.sz;
            }
        }
        return bytes;
    }

private:
    vpx_codec_enc_cfg_t config_{};
    vpx_codec_ctx_t codec_{};
};

std::vector<std::unique_ptr<Frame>> movingPictures(int width, int height) {
    std::vector<std::unique_ptr<Frame>> pictures;
    for (int i = 0; i < kDistinctPictures; ++i) {
        auto picture = std::make_unique<Frame>();
        picture->reset(Frame::I420, width, height);
        test::paintMovingPicture(*picture, i);
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

// The same picture for libvpx as I420, for the uplink as a camera's YUY2.
std::unique_ptr<Frame> asYuy2(const Frame& picture) {
    auto captured = std::make_unique<Frame>();
    captured->reset(Frame::YUY2, picture.width, picture.height);
    libyuv::I420ToYUY2(picture.planes[0], picture.strides[0], picture.planes[1], picture.strides[1], picture.planes[2],
                       picture.strides[2], captured->planes[0], captured->strides[0], picture.width, picture.height);
    return captured;
}

// Times `ours` and libvpx on the same pictures, interleaved; `ours` gets the picture's index.
void encodeBeside(benchmark::State& state, const std::vector<std::unique_ptr<Frame>>& pictures,
                  VideoEncoderVP8& encoder, std::size_t& packets, const std::function<void(std::size_t)>& ours) {
    const int width = pictures.front()->width;
    RawEncoder raw(width, pictures.front()->height);
    // The encoder takes the control's signed value in an unsigned field.
    encoder.configure(VideoEncoderSettings{1, bitrateFor(width), static_cast<std::uint32_t>(kCpuUsed), true, 0, 0, 2, 56});

    Clock::duration oursTime{}, rawTime{};
    std::int64_t timestamp = 1765584000000000;
    std::size_t index = 0;
    for (auto _ : state) {
        const std::size_t current = index++ % pictures.size();
        Frame& picture = *pictures[current];
        timestamp += kFrameInterval;
        picture.timestamp = timestamp;
        picture.duration = kFrameInterval;
        const auto timed = [](auto encode) {
            const auto start = Clock::now();
            encode();
            return Clock::now() - start;
        };
        const auto encodeOurs = [&] { ours(current); };
        const auto encodeRaw = [&] { benchmark::DoNotOptimize(raw.encode(picture)); };
        if (index % 2 == 0) {
            oursTime += timed(encodeOurs);
            rawTime += timed(encodeRaw);
        } else {
            rawTime += timed(encodeRaw);
            oursTime += timed(encodeOurs);
        }
    }
    const double oursSeconds = std::chrono::duration<double>(oursTime).count();
    const double rawSeconds = std::chrono::duration<double>(rawTime).count();
    const auto frames = static_cast<double>(state.iterations());
    if (oursSeconds > 0 && rawSeconds > 0) {
        state.counters["ours_fps"] = frames / oursSeconds;
        state.counters["libvpx_fps"] = frames / rawSeconds;
        state.counters["ours_vs_libvpx"] = rawSeconds / oursSeconds;
        state.counters["packets_per_frame"] = static_cast<double>(packets) / frames;
    }
}

// Header room as the uplink leaves it: RTP header, send-time extension and RED byte.
void configureSerializer(RtpPayloadSerializerVP8& serializer, std::shared_ptr<ObjectPool<Packet>> pool,
                         std::uint32_t headerRoom, std::size_t& packets) {
    serializer.setPayloadTypes(100, 116);
    serializer.setPacketPool(pool);
    serializer.configure(1200, headerRoom, headerRoom > 20);
    serializer.setPacketCallback([&packets, pool](const std::shared_ptr<Packet>& packet) {
        ++packets;
        pool->release(packet);
    });
}

void Vp8Encode(benchmark::State& state) {
    const auto pictures = movingPictures(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::size_t packets = 0;
    RtpPayloadSerializerVP8 serializer;
    configureSerializer(serializer, std::make_shared<ObjectPool<Packet>>(), 20, packets);
    VideoEncoderVP8 ours;
    ours.setFrameCallback([&](FrameWithPartitions& frame) { serializer.serialize(frame); });
    encodeBeside(state, pictures, ours, packets, [&](std::size_t index) { ours.encode(*pictures[index]); });
}

void Vp8Uplink(benchmark::State& state) {
    const auto pictures = movingPictures(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<std::unique_ptr<Frame>> captured;
    for (const auto& picture : pictures) {
        captured.push_back(asYuy2(*picture));
    }
    std::size_t packets = 0;
    RtpPayloadSerializerVP8 serializer;
    configureSerializer(serializer, std::make_shared<ObjectPool<Packet>>(), 21, packets);
    VideoEncoderVP8 encoder;
    encoder.setFrameCallback([&](FrameWithPartitions& frame) { serializer.serialize(frame); });
    PreProcessorYuv preProcessor(true);
    preProcessor.configure(pictures.front()->width, pictures.front()->height, true);
    preProcessor.setOutputCallback([&](const std::shared_ptr<Frame>& frame) { encoder.encode(*frame); });
    const auto output = std::make_shared<Frame>();
    encodeBeside(state, pictures, encoder, packets, [&](std::size_t index) {
        Frame& source = *captured[index];
        source.timestamp = pictures[index]->timestamp;
        source.duration = kFrameInterval;
        preProcessor.process(source, output);
    });
}

BENCHMARK(Vp8Encode)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(Vp8Uplink)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
}  // namespace tlv::media::video

BENCHMARK_MAIN();
