#include "bench/zindle/call/Vp8Reference.h"

#include "bench/common/ProcessCpu.h"
#include "bench/common/RawVp8.h"
#include "tlv_sdk/src/client/core/media/camera/SyntheticPicture.h"

#include <libyuv/convert.h>

#include <cstdint>
#include <vector>

namespace call_bench {

Vp8Reference::Vp8Reference(int width, int height, int fps)
    : m_thread([=] { run(width, height, fps); })
{
}

Vp8Reference::~Vp8Reference()
{
    stop();
}

void Vp8Reference::stop()
{
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
}

void Vp8Reference::run(int width, int height, int fps)
{
    const auto threadStart = bench::threadCpuTime();
    tlv::media::SyntheticPicture picture(width, height);
    std::vector<std::uint8_t> i420(std::size_t(width) * height * 3 / 2);
    std::uint8_t *const y = i420.data();
    std::uint8_t *const u = y + width * height;
    std::uint8_t *const v = u + width * height / 4;
    bench::RawVp8Encoder encoder(width, height, 1);
    bench::RawVp8Decoder decoder;
    const auto interval = std::chrono::microseconds(1000000 / fps);
    auto due = std::chrono::steady_clock::now();
    for (std::uint32_t counter = 0; m_running; ++counter) {
        picture.draw(counter);
        // The pattern's rows run bottom-up, 24-bit RGB padded to 4 bytes.
        libyuv::RAWToI420(picture.data(), (3 * width + 3) & ~3, y, width, u, width / 2, v, width / 2, width, -height);
        const auto codecStart = bench::threadCpuTime();
        encoder.encode(y, std::int64_t(counter) * interval.count(), interval.count(),
                       [&](const std::uint8_t *data, std::size_t size, bool last) {
                           if (decoder.decode(data, size, last))
                               ++m_decoded;
                       });
        m_codecCpu += bench::threadCpuTime() - codecStart;
        due += interval;
        std::this_thread::sleep_until(due);
    }
    m_threadCpu = bench::threadCpuTime() - threadStart;
}

} // namespace call_bench
