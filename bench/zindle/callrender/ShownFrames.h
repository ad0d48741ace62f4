// The frames a window actually showed: after each frame it renders, one pixel of the window is
// read back from its frame buffer and its grey level decoded; a frame counts as shown when the
// window frame that first holds it is swapped.
#pragma once

#include "bench/zindle/callrender/FrameFeeder.h"

#include <QPoint>
#include <QQuickWindow>

#include <atomic>
#include <mutex>
#include <vector>

namespace call_render_bench {

struct Sighting {
    std::uint32_t frame;
    Clock::time_point at;
};

class ShownFrames
{
public:
    // `latest`: the newest frame handed to the window, near which shown levels are unwrapped.
    ShownFrames(QQuickWindow *window, QPoint pixel, const std::atomic<std::uint32_t> &latest);
    ~ShownFrames();
    ShownFrames(const ShownFrames &) = delete;
    ShownFrames &operator=(const ShownFrames &) = delete;

    std::vector<Sighting> sightings() const;

private:
    void readBack();
    void stamp();

    const std::atomic<std::uint32_t> &m_latest;
    int m_x = 0;
    int m_row = 0;
    QMetaObject::Connection m_rendered;
    QMetaObject::Connection m_swapped;
    // The render thread's.
    std::uint32_t m_drawn = 0;
    bool m_read = false;
    mutable std::mutex m_lock;
    std::vector<Sighting> m_sightings;
};

} // namespace call_render_bench
