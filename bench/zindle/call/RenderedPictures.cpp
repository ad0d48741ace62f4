/*
 * Finds out which numbered camera pictures reached the window's swapped frames, and when. The
 * constructor works out once where each code block's middle falls in the frame buffer, so later
 * frames only read one strip of pixels. For each frame, readBack() leaves the decoded counter in
 * m_drawn and stamp() then pairs it with the time of the swap. The mutex guards the sightings and
 * the unreadable flag, which other threads may ask for.
 */
#include "bench/zindle/call/RenderedPictures.h"

#include "zindle/common/VideoPlacement.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <algorithm>
#include <cmath>

namespace call_bench {

RenderedPictures::RenderedPictures(QQuickWindow *window, QQuickItem *video, const PictureTap &received,
                                   const PictureTap &camera)
    : m_window(window), m_camera(camera)
{
    const qreal ratio = window->effectiveDevicePixelRatio();
    const QSize picture = received.pictureSize();
    const VideoPlacement placement = placeVideo(video->size(), picture, true);
    const QPointF origin = video->mapToScene(QPointF(0, 0));
    // Scales the offset from the crop's corner: with a 1280 wide source on a 640 wide target, a
    // point 100 right of the crop lands 50 right of the target's edge.
    const auto inWindow = [&](double cameraX, double cameraY) {
        const QPointF point = cameraToPicture(QPointF(cameraX, cameraY), camera.pictureSize(), picture);
        return origin + placement.target.topLeft()
               + QPointF((point.x() - placement.source.left()) * placement.target.width() / placement.source.width(),
                         (point.y() - placement.source.top()) * placement.target.height() / placement.source.height());
    };
    const int frameHeight = int(std::lround(window->height() * ratio));
    // OpenGL counts rows from the bottom: in a frame 600 high, y 10 becomes row 589.
    m_row = frameHeight - 1 - int(inWindow(0, codeRowsMiddleY()).y() * ratio);
    for (int bit = 0; bit < 32; ++bit)
        m_blockX.push_back(int(inWindow(codeBlockMiddleX(bit), 0).x() * ratio));
    m_left = std::max(0, *std::min_element(m_blockX.begin(), m_blockX.end()));
    const int frameWidth = int(std::lround(window->width() * ratio));
    // Both end columns count, so blocks from 100 to 410 need 311 pixels.
    m_width = std::min(frameWidth - 1, *std::max_element(m_blockX.begin(), m_blockX.end())) - m_left + 1;
    // A direct connection runs the slot on the emitting render thread, where the context is
    // current; a queued one would come too late.
    m_rendered = QObject::connect(window, &QQuickWindow::afterRendering, window, [this] { readBack(); },
                                  Qt::DirectConnection);
    m_swapped = QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] { stamp(); },
                                 Qt::DirectConnection);
    window->update();
}

RenderedPictures::~RenderedPictures()
{
    QObject::disconnect(m_rendered);
    QObject::disconnect(m_swapped);
}

std::vector<Sighting> RenderedPictures::sightings() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sightings;
}

bool RenderedPictures::readable() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return !m_unreadable;
}

// The render thread, with the window's context current and its frame drawn but not swapped.
void RenderedPictures::readBack()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_unreadable = true;
        return;
    }
    const std::optional<std::uint32_t> near = m_camera.latest();
    std::vector<std::uint8_t> row(std::size_t(m_width) * 4);
    context->functions()->glReadPixels(m_left, m_row, m_width, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
    const auto code = readCode([&](int bit) {
        const int x = m_blockX[bit] - m_left;
        if (x < 0 || x >= m_width || m_blockX[bit] < 0 || m_row < 0)
            return -1;
        const std::uint8_t *pixel = row.data() + 4 * x;
        return (pixel[0] + pixel[1] + pixel[2]) / 3;
    });
    // An undecoded frame clears the last counter, so its swap records nothing.
    m_drawn = code && near ? std::optional<std::uint32_t>(unwrap(*code, *near)) : std::nullopt;
}

void RenderedPictures::stamp()
{
    // Taken before the lock, so waiting for it can't delay the time.
    const Clock::time_point at = Clock::now();
    if (!m_drawn)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_sightings.empty() || m_sightings.back().counter != *m_drawn)
        m_sightings.push_back({*m_drawn, at});
}

} // namespace call_bench
