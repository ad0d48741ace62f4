#include "bench/zindle/call/Vp8Reference.h"

#include "bench/common/ProcessCpu.h"
#include "bench/common/RawVp8.h"
#include "tlv_sdk/src/client/core/media/camera/SyntheticPicture.h"

#include <libyuv/convert.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace call_bench {

Vp8Reference::Vp8Reference(int width, int height, int cameraFps, std::function<double()> sentFps)
    : m_sentFps(std::move(sentFps))
    , m_thread([=] { run(width, height, cameraFps); })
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

void Vp8Reference::run(int width, int height, int cameraFps)
{
    const auto threadStart = bench::threadCpuTime();
    tlv::media::SyntheticPicture picture(width, height);
    std::vector<std::uint8_t> i420(std::size_t(width) * height * 3 / 2);
    std::uint8_t *const y = i420.data();
    std::uint8_t *const u = y + width * height;
    std::uint8_t *const v = u + width * height / 4;
    bench::RawVp8Encoder encoder(width, height, 1);
    bench::RawVp8Decoder decoder;
    const auto interval = std::chrono::microseconds(1000000 / cameraFps);
    auto due = std::chrono::steady_clock::now();
    // Pictures owed to the encoder: the engine's rate over the camera's, added up picture by picture.
    double owed = 0;
    std::int64_t lastEncoded = -1;
    for (std::uint32_t counter = 0; m_running; ++counter) {
        picture.draw(counter);
        owed += std::min(m_sentFps(), double(cameraFps)) / cameraFps;
        if (owed >= 1) {
            owed -= 1;
            // The pattern's rows run bottom-up, 24-bit RGB padded to 4 bytes.
            libyuv::RAWToI420(picture.data(), (3 * width + 3) & ~3, y, width, u, width / 2, v, width / 2, width,
                              -height);
            // Its duration runs from the picture encoded before, so the rate control spends the
            // bits a second on the pictures there are.
            const std::int64_t skipped = lastEncoded < 0 ? 1 : std::int64_t(counter) - lastEncoded;
            lastEncoded = counter;
            const auto codecStart = bench::threadCpuTime();
            encoder.encode(y, std::int64_t(counter) * interval.count(), skipped * interval.count(),
                           [&](const std::uint8_t *data, std::size_t size, bool last) {
                               if (decoder.decode(data, size, last))
                                   ++m_decoded;
                           });
            m_codecCpu += bench::threadCpuTime() - codecStart;
        }
        due += interval;
        std::this_thread::sleep_until(due);
    }
    m_threadCpu = bench::threadCpuTime() - threadStart;
}

} // namespace call_bench
