// The synthetic camera's pictures as marks on one clock: which picture was seen where and when,
// and when each was due at the camera.
#pragma once

#include "tlv_sdk/include/tlv_api.h"

#include <QPointF>
#include <QSize>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace call_bench {

using Clock = std::chrono::steady_clock;

// A synthetic camera draws its picture n at its start + n intervals (30 a second).
constexpr std::chrono::microseconds kFrameInterval{1000000 / 30};

// One picture first seen: its counter and the moment.
struct Sighting {
    std::uint32_t counter;
    Clock::time_point at;
};

// What a picture shows of the synthetic pattern's counter: its low `bits` bits, the others being
// cut away with the picture's left edge.
struct Code {
    std::uint32_t low;
    int bits;
};

// The code of the synthetic pattern, given the brightness (0-255) of the middle of each of its
// 32 code blocks (`bit` 0 the most significant; negative for a block outside the picture);
// nothing when a block inside is neither black nor white (where the picture is not the pattern,
// or blurred beyond reading) or too few blocks are inside.
std::optional<Code> readCode(const std::function<int(int bit)> &blockBrightness);
// The counter with the code's low bits nearest to `near`.
std::uint32_t unwrap(Code code, std::uint32_t near);
// Where the middle of a code block lies in a picture of the camera's size (the code rows' middle).
double codeBlockMiddleX(int bit);
double codeRowsMiddleY();
// Where a point of the camera's picture lies in a picture sent of it: the camera's picture cut
// to the sent picture's shape about its middle, and scaled to its size.
QPointF cameraToPicture(QPointF point, QSize camera, QSize picture);

// The moment the camera started, as the earliest sighting's due time bounds it: no picture is
// seen before it is due, so the latest start the sightings allow. Nothing without sightings.
std::optional<Clock::time_point> cameraStart(const std::vector<Sighting> &sightings);

// A direct renderer of the engine on one of its sinks, which notes the counter of every new
// picture it is handed, on the engine's thread, as it is handed.
class PictureTap
{
public:
    // The sink's pictures are those of `camera`'s sink as sent and received; none: the sink's
    // pictures are the camera's own, code and all.
    PictureTap(TLVPlatformHandle platform, const QString &sinkId, const PictureTap *camera = nullptr);
    ~PictureTap();
    PictureTap(const PictureTap &) = delete;
    PictureTap &operator=(const PictureTap &) = delete;

    bool started() const { return m_rendererId >= 0; }
    std::vector<Sighting> sightings() const;
    // The counter of the newest picture read; nothing before the first.
    std::optional<std::uint32_t> latest() const;
    // The size of the last picture handed; empty before the first.
    QSize pictureSize() const;

private:
    static void onStarted(void *opaque, const TLVError *error, int rendererId);
    static void onStopped(void *opaque, const TLVError *error);
    static void onPicture(void *opaque, const TLVVideoFrame *frame);

    const TLVPlatformHandle m_platform;
    const PictureTap *const m_camera;
    int m_rendererId = -1;
    mutable std::mutex m_lock;
    std::vector<Sighting> m_sightings;
    QSize m_pictureSize;
};

} // namespace call_bench
