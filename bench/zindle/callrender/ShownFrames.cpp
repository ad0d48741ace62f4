/*
 * Pairs two signals of the window on the thread that emits them: after rendering, one pixel is
 * decoded to a frame number, and at the swap that number is stored with the time. The list of
 * sightings has a lock because another thread may copy it out meanwhile.
 */
#include "bench/zindle/callrender/ShownFrames.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <cmath>

namespace call_render_bench {

ShownFrames::ShownFrames(QQuickWindow *window, QPoint pixel, const std::atomic<std::uint32_t> &latest)
    : m_latest(latest)
{
    const qreal ratio = window->effectiveDevicePixelRatio();
    m_x = int(pixel.x() * ratio);
    // OpenGL counts rows from the bottom: at ratio 1, y = 200 in a window 600 high is row 399.
    m_row = int(std::lround(window->height() * ratio)) - 1 - int(pixel.y() * ratio);
    // Direct, because the read needs the context current on the emitting thread and the picture
    // not yet swapped.
    m_rendered = QObject::connect(window, &QQuickWindow::afterRendering, window, [this] { readBack(); },
                                  Qt::DirectConnection);
    m_swapped = QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] { stamp(); },
                                 Qt::DirectConnection);
}

ShownFrames::~ShownFrames()
{
    QObject::disconnect(m_rendered);
    QObject::disconnect(m_swapped);
}

std::vector<Sighting> ShownFrames::sightings() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sightings;
}

// The render thread, with the window's context current and its frame drawn but not swapped.
void ShownFrames::readBack()
{
    std::uint8_t pixel[4] = {};
    QOpenGLContext::currentContext()->functions()->glReadPixels(m_x, m_row, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    m_drawn = frameOf((pixel[0] + pixel[1] + pixel[2]) / 3, m_latest.load());
    m_read = true;
}

void ShownFrames::stamp()
{
    const Clock::time_point at = Clock::now();
    if (!m_read)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    // A redraw of the same frame adds nothing, so its first swap sets the time.
    if (m_sightings.empty() || m_sightings.back().frame != m_drawn)
        m_sightings.push_back({m_drawn, at});
}

} // namespace call_render_bench
