// What sending video costs, each path of ours beside libvpx called directly with the same
// settings in the same run: real-time deadline and a fixed speed (a negative CPU-used value, as
// the video channel gives; a positive one lets each encoder pick its own speed from the time it
// measures), the same pictures interleaved, alternating which goes first, so both see the same
// machine state and neither always gets the cold picture.
//
// CPU is the process's CPU time, so the encoder's worker threads count: the reference's share is
// its calling thread's time in its calls plus the threads libvpx started for it; the rest of the
// process's time is ours. Wall time runs from handing a picture in to getting its frame back.
//
// Vp8EncoderThreads: libvpx with 1, 2 or 3 threads beside libvpx with 1, at a live 30 pictures a
// second with busy processes on half the cores: whether more threads pay for a size.
// Vp8Encode: VideoEncoderVP8 and RtpPayloadSerializerVP8, as fast as they go, with the one
// thread the uplink gives the encoder (goal: at least 0.9 of libvpx's pictures per second, and
// 60 fps at 640x480).
// Vp8Uplink: the whole uplink at a live 30 pictures a second with the same busy processes:
// captured YUY2 through PreProcessorYuv, the uplink processor (encoder, serializer, FEC on, paced
// RTP sender on their own workers) and SRTP, beside libvpx encoding the same pictures (goal: the
// uplink's CPU time at most 1.5 times libvpx's).
#include "tlv_sdk/src/client/core/media/video/PreProcessorYuv.h"
#include "tlv_sdk/src/client/core/media/video/RtpPayloadSerializerVP8.h"
#include "tlv_sdk/src/client/core/media/video/VideoEncoderVP8.h"
#include "tlv_sdk/src/client/core/media/video/VideoUplinkProcessor.h"
#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/srtp/SrtpSession.h"

#include "bench/common/CpuLoad.h"
#include "bench/common/ProcessCpu.h"
#include "bench/common/RawVp8.h"
#include "tests/tlv_sdk/media/video/SyntheticVideo.h"

#include <benchmark/benchmark.h>

#include <libyuv/convert_from.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tlv::media::video {
namespace {

using Nanos = std::chrono::nanoseconds;
using WallClock = std::chrono::steady_clock;

constexpr int kDistinctPictures = 16;
constexpr std::int64_t kFrameInterval = 33333;
constexpr std::int64_t kLiveFrames = 300;  // 10 s at 30 pictures a second
constexpr std::uint32_t kSsrc = 0x5EED0001;

double millis(Nanos time) { return std::chrono::duration<double, std::milli>(time).count(); }

// The reference encoder with the CPU and wall time it took, its own threads included.
class Reference {
public:
    Reference(int width, int height, unsigned int threads) {
        const std::set<pid_t> before = bench::processThreads();
        encoder_ = std::make_unique<bench::RawVp8Encoder>(width, height, threads);
        for (const pid_t thread : bench::processThreads()) {
            if (before.count(thread) == 0) {
                threads_.insert(thread);
            }
        }
        threadsAtStart_ = bench::threadsCpuTime(threads_);
    }

    void encode(const Frame& picture) {
        const auto cpuStart = bench::threadCpuTime();
        const auto wallStart = WallClock::now();
        benchmark::DoNotOptimize(encoder_->encode(picture.planes[0], picture.timestamp, kFrameInterval));
        wall_ += WallClock::now() - wallStart;
        callingThread_ += bench::threadCpuTime() - cpuStart;
    }

    Nanos cpu() const { return callingThread_ + bench::threadsCpuTime(threads_) - threadsAtStart_; }
    Nanos wall() const { return wall_; }

private:
    std::unique_ptr<bench::RawVp8Encoder> encoder_;
    std::set<pid_t> threads_;
    Nanos threadsAtStart_{};
    Nanos callingThread_{};
    Nanos wall_{};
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

// Hands `ours` and the reference each picture, interleaved; `ours` gets the picture's index and
// returns the wall time it took (zero when it hands the picture on and returns). Live: one
// picture every 33 ms, as a camera gives them, instead of as fast as they go.
void encodeBeside(benchmark::State& state, const std::vector<std::unique_ptr<Frame>>& pictures, Reference& reference,
                  bool live, const std::function<Nanos(std::size_t)>& ours) {
    Nanos oursWall{};
    std::int64_t timestamp = 1765584000000000;
    std::size_t index = 0;
    auto due = WallClock::now();
    const auto processStart = bench::processCpuTime();
    const auto referenceStart = reference.cpu();
    for (auto _ : state) {
        if (live) {
            due += std::chrono::microseconds(kFrameInterval);
            std::this_thread::sleep_until(due);
            due = std::max(due, WallClock::now() - std::chrono::microseconds(kFrameInterval));
        }
        const std::size_t current = index++ % pictures.size();
        Frame& picture = *pictures[current];
        timestamp += kFrameInterval;
        picture.timestamp = timestamp;
        picture.duration = kFrameInterval;
        if (index % 2 == 0) {
            oursWall += ours(current);
            reference.encode(picture);
        } else {
            reference.encode(picture);
            oursWall += ours(current);
        }
    }
    const Nanos referenceCpu = reference.cpu() - referenceStart;
    const Nanos oursCpu = bench::processCpuTime() - processStart - referenceCpu;
    const auto frames = static_cast<double>(state.iterations());
    if (frames > 0 && oursCpu.count() > 0 && referenceCpu.count() > 0) {
        state.counters["cpu_ms"] = millis(oursCpu) / frames;
        state.counters["libvpx_cpu_ms"] = millis(referenceCpu) / frames;
        state.counters["cpu_vs_libvpx"] = millis(oursCpu) / millis(referenceCpu);
        state.counters["libvpx_wall_ms"] = millis(reference.wall()) / frames;
        if (oursWall.count() > 0) {
            state.counters["wall_ms"] = millis(oursWall) / frames;
            state.counters["fps"] = frames * 1000 / millis(oursCpu);
            state.counters["libvpx_fps"] = frames * 1000 / millis(referenceCpu);
        }
    }
}

Nanos timed(const std::function<void()>& work) {
    const auto start = WallClock::now();
    work();
    return WallClock::now() - start;
}

void Vp8EncoderThreads(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const auto pictures = movingPictures(width, height);
    const bench::CpuLoad load;
    Reference reference(width, height, 1);
    bench::RawVp8Encoder ours(width, height, static_cast<unsigned int>(state.range(2)));
    encodeBeside(state, pictures, reference, true, [&](std::size_t index) {
        return timed([&] { benchmark::DoNotOptimize(ours.encode(pictures[index]->planes[0], pictures[index]->timestamp, kFrameInterval)); });
    });
}

// Header room as the uplink leaves it: RTP header, send-time extension and RED byte.
void configureSerializer(RtpPayloadSerializerVP8& serializer, std::shared_ptr<ObjectPool<Packet>> pool,
                         std::size_t& packets) {
    serializer.setPayloadTypes(100, 116);
    serializer.setPacketPool(pool);
    serializer.configure(1200, 21, true);
    serializer.setPacketCallback([&packets, pool](const std::shared_ptr<Packet>& packet) {
        ++packets;
        pool->release(packet);
    });
}

void Vp8Encode(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const auto pictures = movingPictures(width, height);
    Reference reference(width, height, 1);
    std::size_t packets = 0;
    RtpPayloadSerializerVP8 serializer;
    configureSerializer(serializer, std::make_shared<ObjectPool<Packet>>(), packets);
    VideoEncoderVP8 ours;
    ours.setFrameCallback([&](FrameWithPartitions& frame) { serializer.serialize(frame); });
    // The encoder takes the control's signed value in an unsigned field.
    ours.configure(VideoEncoderSettings{1, bench::vp8BitrateFor(width),
                                        static_cast<std::uint32_t>(bench::kVp8CpuUsed), true, 0, 0, 2, 56});
    encodeBeside(state, pictures, reference, false,
                 [&](std::size_t index) { return timed([&] { ours.encode(*pictures[index]); }); });
    state.counters["packets_per_frame"] = static_cast<double>(packets) / static_cast<double>(state.iterations());
}

using Bytes = std::vector<std::uint8_t>;

Packet rtcp(Bytes& bytes) { return Packet(bytes.data(), static_cast<std::uint32_t>(bytes.size())); }

// What a receiver losing a tenth of the packets reports: its queueing (so FEC may come on), an
// extended report of 50 of 100 packets lost, and a receiver report of 10 % loss.
void reportLoss(VideoUplinkProcessor& processor) {
    Bytes queueing = {0x80, 204, 0, 3, 1, 2, 3, 4, 'R', 'R', 'C', 'S', 0, 0, 0, 0};
    Bytes extended = {0x80, 207, 0, 5, 1, 2, 3, 4, 6, 0, 0, 2, 0x5E, 0xED, 0x00, 0x01};
    extended.resize(24, 0);
    utils::rtp::writeU16(extended.data() + 18, 100);
    utils::rtp::writeU32(extended.data() + 20, 50);
    Bytes receiver = {0x81, 201, 0, 7, 1, 2, 3, 4, 0x5E, 0xED, 0x00, 0x01, 26};
    receiver.resize(32, 0);
    processor.onRtcpPacket(rtcp(queueing));
    processor.onRtcpPacket(rtcp(extended));
    processor.onRtcpPacket(rtcp(receiver));
}

// The uplink's packets as the media transport takes them: protected with the negotiated profile.
class SrtpOut {
public:
    SrtpOut() {
        netio::SrtpKeyMaterial key{};
        for (std::size_t i = 0; i < key.size(); ++i) {
            key[i] = static_cast<std::uint8_t>(i * 7 + 3);
        }
        session_.init(netio::SrtpSession::kProfileAes128Sha1_32, key, true);
    }

    void send(const Packet& packet) {
        std::lock_guard<std::mutex> lock(mutex_);
        buffer_.assign(packet.data, packet.data + packet.size);
        buffer_.resize(packet.size + 16);
        int length = static_cast<int>(packet.size);
        if (session_.protect(buffer_.data(), length, buffer_.size()) == 0) {
            ++packets_;
        }
    }

    std::size_t packets() {
        std::lock_guard<std::mutex> lock(mutex_);
        return packets_;
    }

private:
    std::mutex mutex_;
    netio::SrtpSession session_;
    Bytes buffer_;
    std::size_t packets_ = 0;
};

void Vp8Uplink(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const auto pictures = movingPictures(width, height);
    std::vector<std::unique_ptr<Frame>> captured;
    for (const auto& picture : pictures) {
        captured.push_back(asYuy2(*picture));
    }
    const bench::CpuLoad load;
    Reference reference(width, height, 1);

    SrtpOut srtp;  // before the processor, whose sender hands it packets until the processor goes
    VideoUplinkProcessor::Settings settings;
    settings.ssrc = kSsrc;
    settings.targetBitrate = bench::vp8BitrateFor(width);
    settings.complexity = static_cast<std::uint32_t>(bench::kVp8CpuUsed);
    const auto framePool = std::make_shared<ObjectPool<Frame>>();
    const auto processor =
        VideoUplinkProcessor::create(settings, std::make_shared<VideoEncoderVP8>(),
                                     std::make_shared<RtpPayloadSerializerVP8>(), framePool,
                                     std::make_shared<ObjectPool<Packet>>(), nullptr);
    processor->setPacketCallback([&srtp](const Packet& packet) { srtp.send(packet); });
    PreProcessorYuv preProcessor(true);
    preProcessor.configure(width, height, true);
    preProcessor.setOutputCallback([&](const std::shared_ptr<Frame>& frame) { processor->processFrame(frame); });
    const auto feed = [&](std::size_t index, std::int64_t timestamp) {
        Frame& source = *captured[index];
        source.timestamp = timestamp;
        source.duration = kFrameInterval;
        preProcessor.process(source, framePool->acquire());
    };

    // The sender's rates settle over two of its 2 s windows before it acts on loss reports.
    std::int64_t timestamp = 1765584000000000 - 150 * kFrameInterval;
    for (int i = 0; i < 150; ++i) {
        timestamp += kFrameInterval;
        feed(static_cast<std::size_t>(i) % captured.size(), timestamp);
        std::this_thread::sleep_for(std::chrono::microseconds(kFrameInterval));
    }
    reportLoss(*processor);

    encodeBeside(state, pictures, reference, true, [&](std::size_t index) {
        feed(index, pictures[index]->timestamp);
        return Nanos{};
    });
    const VideoUplinkProcessor::Stats stats = processor->getStats();
    state.counters["fec_share"] =
        stats.bytesPerSecond > 0 ? static_cast<double>(stats.fecBytesPerSecond) / stats.bytesPerSecond : 0;
    state.counters["output_fps"] = stats.outputFps;
    state.counters["packets_per_frame"] =
        static_cast<double>(srtp.packets()) / static_cast<double>(state.iterations() + 150);
    processor->stop();
}

BENCHMARK(Vp8EncoderThreads)
    ->ArgNames({"width", "height", "threads"})
    ->Args({640, 480, 1})
    ->Args({640, 480, 2})
    ->Args({640, 480, 3})
    ->Args({1280, 720, 1})
    ->Args({1280, 720, 2})
    ->Args({1280, 720, 3})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kLiveFrames)
    ->UseRealTime();
BENCHMARK(Vp8Encode)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(Vp8Uplink)
    ->Args({640, 480})
    ->Args({1280, 720})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kLiveFrames)
    ->UseRealTime();

}  // namespace
}  // namespace tlv::media::video

BENCHMARK_MAIN();
