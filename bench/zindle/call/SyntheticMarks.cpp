/*
 * Reads the counter drawn as black and white blocks into each synthetic camera picture, and notes
 * when each counter was first seen at a render sink. A tap on the camera itself reads the whole
 * counter; a tap given a camera tap may see a scaled and cropped picture, so it locates the blocks
 * through the camera's picture size and completes a partly cut counter from the camera's latest
 * one. Pictures arrive through a callback, and a lock guards the sightings and size it shares with
 * the getters.
 */
#include "bench/zindle/call/SyntheticMarks.h"

#include "tlv_sdk/src/client/core/media/camera/SyntheticCaptureDriver.h"
#include "zindle/common/TlvText.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace call_bench {
namespace {

constexpr int kCounterBits = 32;
// Coding blurs the blocks' middles little: darker than this is black, brighter white; the
// pattern's grey background (0x80) is neither.
constexpr int kBlackBelow = 0x50;
constexpr int kWhiteAbove = 0xb0;
// Fewer bits would repeat within seconds of pictures.
constexpr int kLeastBits = 8;

// The brightness of one pixel of an engine picture; rows top first.
int brightness(const TLVVideoFrame &frame, int x, int y)
{
    switch (frame.format) {
    case TLV_FRAME_FORMAT_I420:
        return frame.plane[0][y * frame.stride[0] + x];
    case TLV_FRAME_FORMAT_RGB24: {
        // Rows of this format lie bottom up, so the top row is the last in memory.
        const std::uint8_t *pixel = frame.plane[0] + (frame.height - 1 - y) * frame.stride[0] + 3 * x;
        return (pixel[0] + pixel[1] + pixel[2]) / 3;
    }
    case TLV_FRAME_FORMAT_ARGB: {
        const std::uint8_t *pixel = frame.plane[0] + y * frame.stride[0] + 4 * x;
        return (pixel[0] + pixel[1] + pixel[2]) / 3;
    }
    default:
        // The same answer as for a block outside the picture, so an unknown format yields no code.
        return -1;
    }
}

} // namespace

std::optional<Code> readCode(const std::function<int(int bit)> &blockBrightness)
{
    Code code{0, 0};
    for (int bit = 0; bit < kCounterBits; ++bit) {
        const int level = blockBrightness(bit);
        // The highest bits come first, so blocks cropped off at the left cost only high bits and
        // the rest still form the counter's low part. A block missing after the first one read
        // voids the code.
        if (level < 0 && code.bits == 0)
            continue;
        if (level < 0 || (level >= kBlackBelow && level <= kWhiteAbove))
            return std::nullopt;
        code.low = (code.low << 1) | (level > kWhiteAbove ? 1U : 0U);
        ++code.bits;
    }
    return code.bits >= kLeastBits ? std::optional<Code>(code) : std::nullopt;
}

std::uint32_t unwrap(Code code, std::uint32_t near)
{
    if (code.bits >= kCounterBits)
        return code.low;
    const std::int64_t period = std::int64_t(1) << code.bits;
    // Takes the number nearest to `near` that ends in the bits read. With 8 bits, low 3 and near
    // 510, the period is 256 and the base 259; of 3, 259 and 515 the last is nearest.
    const std::int64_t base = std::int64_t(near) - std::int64_t(near) % period + code.low;
    std::int64_t best = base;
    for (const std::int64_t candidate : {base - period, base + period}) {
        if (candidate >= 0 && std::llabs(candidate - std::int64_t(near)) < std::llabs(best - std::int64_t(near)))
            best = candidate;
    }
    return std::uint32_t(best);
}

double codeBlockMiddleX(int bit)
{
    return bit * tlv::media::kSyntheticCodeBlock + tlv::media::kSyntheticCodeBlock / 2.0;
}

double codeRowsMiddleY()
{
    return tlv::media::kSyntheticCodeRows / 2.0;
}

QPointF cameraToPicture(QPointF point, QSize camera, QSize picture)
{
    // The larger ratio makes the camera's picture cover the whole target, and what sticks out is
    // cut equally on both sides. From 1280x720 to 640x480 the scale is 2/3 and 160 camera columns
    // go at each side, so points left of them come out negative.
    const double scale = std::max(double(picture.width()) / camera.width(), double(picture.height()) / camera.height());
    const QPointF cut((camera.width() - picture.width() / scale) / 2, (camera.height() - picture.height() / scale) / 2);
    return (point - cut) * scale;
}

std::optional<Clock::time_point> cameraStart(const std::vector<Sighting> &sightings)
{
    std::optional<Clock::time_point> start;
    for (const Sighting &sighting : sightings) {
        // Counter 3 seen at some time puts the start three intervals earlier. Delay on the way
        // only makes this bound later, so the earliest bound is the closest.
        const Clock::time_point bound = sighting.at - sighting.counter * kFrameInterval;
        if (!start || bound < *start)
            start = bound;
    }
    return start;
}

// A camera tap passed in must outlive this one, as each picture reads from it.
PictureTap::PictureTap(TLVPlatformHandle platform, const QString &sinkId, const PictureTap *camera)
    : m_platform(platform), m_camera(camera)
{
    TLVRenderRequest request;
    std::memset(&request, 0, sizeof request);
    request.sinkId = toTlvString(sinkId);
    request.frameCallback = &PictureTap::onPicture;
    // Answered inside the call.
    tlv_direct_render_sink(&PictureTap::onStarted, m_platform, this, &request);
}

PictureTap::~PictureTap()
{
    // No picture comes after the stop call has returned.
    if (started())
        tlv_stop_render(&PictureTap::onStopped, m_platform, nullptr, m_rendererId);
}

std::vector<Sighting> PictureTap::sightings() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sightings;
}

std::optional<std::uint32_t> PictureTap::latest() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sightings.empty() ? std::nullopt : std::optional<std::uint32_t>(m_sightings.back().counter);
}

QSize PictureTap::pictureSize() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pictureSize;
}

void PictureTap::onStarted(void *opaque, const TLVError *error, int rendererId)
{
    if (tlv_no_error(error))
        static_cast<PictureTap *>(opaque)->m_rendererId = rendererId;
}

void PictureTap::onStopped(void *, const TLVError *) {}

void PictureTap::onPicture(void *opaque, const TLVVideoFrame *frame)
{
    // Taken before reading the code or waiting for a lock, so neither delays the noted time.
    const Clock::time_point at = Clock::now();
    auto *tap = static_cast<PictureTap *>(opaque);
    const QSize picture(frame->width, frame->height);
    const QSize camera = tap->m_camera ? tap->m_camera->pictureSize() : picture;
    const std::optional<std::uint32_t> near = tap->m_camera ? tap->m_camera->latest() : std::nullopt;
    std::optional<Code> code;
    // Without the camera's size the blocks cannot be located, and without its latest counter a
    // shortened code cannot be completed.
    if (!camera.isEmpty() && (!tap->m_camera || near)) {
        code = readCode([&](int bit) {
            const QPointF middle = cameraToPicture(QPointF(codeBlockMiddleX(bit), codeRowsMiddleY()), camera, picture);
            const int x = int(middle.x());
            const int y = int(middle.y());
            return x >= 0 && y >= 0 && x < frame->width && y < frame->height ? brightness(*frame, x, y) : -1;
        });
    }
    // The camera tap's lock was released inside its getters, so the two locks are never held
    // together.
    std::lock_guard<std::mutex> guard(tap->m_lock);
    tap->m_pictureSize = picture;
    if (!code)
        return;
    // On the camera's own picture the mapping changes nothing and the first block is the leftmost,
    // so a code read there has all 32 bits.
    const std::uint32_t counter = near ? unwrap(*code, *near) : code->low;
    // A picture shown again keeps the time of its first showing.
    if (tap->m_sightings.empty() || tap->m_sightings.back().counter != counter)
        tap->m_sightings.push_back({counter, at});
}

} // namespace call_bench
