// The pictures a window of the client actually drew: after each frame the window renders, the
// row of its video item where the synthetic pattern's code lies is read back from the frame
// buffer and decoded; a picture counts as shown when the frame that first holds it is swapped.
#pragma once

#include "bench/zindle/call/SyntheticMarks.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>

#include <mutex>
#include <optional>
#include <vector>

namespace call_bench {

class RenderedPictures
{
public:
    // `video` shows, cropped to fill it, the pictures `received` is handed, of `camera`'s
    // pictures; it stays where it is while this object lives, and both taps have seen pictures.
    RenderedPictures(QQuickWindow *window, QQuickItem *video, const PictureTap &received, const PictureTap &camera);
    ~RenderedPictures();
    RenderedPictures(const RenderedPictures &) = delete;
    RenderedPictures &operator=(const RenderedPictures &) = delete;

    std::vector<Sighting> sightings() const;
    // False when the window does not render with OpenGL, so nothing can be read back.
    bool readable() const;

private:
    void readBack();
    void stamp();

    QQuickWindow *const m_window;
    const PictureTap &m_camera;
    // The code blocks' middles in the window's frame buffer, rows bottom first.
    std::vector<int> m_blockX;
    int m_row = 0;
    int m_left = 0;
    int m_width = 0;
    QMetaObject::Connection m_rendered;
    QMetaObject::Connection m_swapped;
    // The render thread's.
    std::optional<std::uint32_t> m_drawn;
    mutable std::mutex m_lock;
    std::vector<Sighting> m_sightings;
    bool m_unreadable = false;
};

} // namespace call_bench
