/*
 * Records render starts and stops, answers them through the caller's callbacks and passes frames
 * to the started renderers. The render calls are static functions without an object, so they reach
 * the engine through one pointer that the constructor sets and the destructor clears; an engine
 * must exist before they run. A start registers its renderer before it is answered, so frames
 * reach it even while the answer is held back.
 */
#include "tests/zindle/common/FakeRenderEngine.h"

#include <QPainter>

#include <cassert>
#include <cstring>
#include <thread>

namespace {

FakeRenderEngine *engine = nullptr;
// Only its address matters: it is the handle that both render calls assert they were given.
char handleTarget;

} // namespace

QImage redBluePicture(const QSize &size)
{
    QImage picture(size, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    // The right part takes the odd column: at width 5, blue starts at 2 and is 3 wide. The
    // temporary painter ends with this statement, before the picture is returned.
    QPainter(&picture).fillRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height(), Qt::blue);
    return picture;
}

FakeRenderEngine::FakeRenderEngine()
{
    assert(!engine);
    engine = this;
}

FakeRenderEngine::~FakeRenderEngine()
{
    engine = nullptr;
}

FakeRenderEngine &FakeRenderEngine::current()
{
    return *engine;
}

TolvioRenderApi FakeRenderEngine::renderApi()
{
    return {&FakeRenderEngine::directRenderSink, &FakeRenderEngine::stopRender};
}

TLVPlatformHandle FakeRenderEngine::platformHandle()
{
    return reinterpret_cast<TLVPlatformHandle>(&handleTarget);
}

void FakeRenderEngine::directRenderSink(TLVIntResultCallback callback, TLVPlatformHandle platform, void *opaque,
                                        const TLVRenderRequest *request)
{
    assert(platform == platformHandle());
    FakeRenderEngine &self = current();
    self.calls << QStringLiteral("start ") + QString::fromUtf8(request->sinkId.body, int(request->sinkId.length));
    const int rendererId = self.m_nextRendererId++;
    self.m_renderers[rendererId] = {request->frameCallback, opaque};
    // Captures copies and not the request, because a deferred answer runs after the call that
    // brought the request has returned.
    auto answer = [callback, opaque, rendererId] {
        TLVError success;
        std::memset(&success, 0, sizeof success);
        callback(opaque, &success, rendererId);
    };
    if (self.deferStarts)
        self.m_pendingStarts.push_back(answer);
    else
        answer();
}

void FakeRenderEngine::stopRender(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                                  int rendererId)
{
    assert(platform == platformHandle());
    FakeRenderEngine &self = current();
    self.calls << QStringLiteral("stop %1").arg(rendererId);
    self.m_renderers.erase(rendererId);
    TLVError success;
    std::memset(&success, 0, sizeof success);
    callback(opaque, &success);
}

void FakeRenderEngine::answerPendingStarts()
{
    // The list is taken out first because an answer may start another renderer, and adding to the
    // vector being walked would invalidate the loop. Such a new start waits for the next call if
    // deferStarts is still set.
    const auto answers = std::move(m_pendingStarts);
    m_pendingStarts.clear();
    for (const auto &answer : answers)
        answer();
}

void FakeRenderEngine::deliverFrame(const QImage &picture)
{
    // The frame only points at these pixels, so argb must live until the delivery below has
    // returned.
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    TLVVideoFrame frame;
    std::memset(&frame, 0, sizeof frame);
    frame.format = TLV_FRAME_FORMAT_ARGB;
    frame.width = argb.width();
    frame.height = argb.height();
    frame.stride[0] = argb.bytesPerLine();
    frame.plane[0] = argb.constBits();
    deliverFrame(frame);
}

void FakeRenderEngine::deliverFrame(const TLVVideoFrame &frame)
{
    // A copy, so that a callback that starts or stops a renderer does not change the map under the
    // loop.
    const auto renderers = m_renderers;
    std::thread rendering([&renderers, &frame] {
        for (const auto &entry : renderers)
            entry.second.frameCallback(entry.second.opaque, &frame);
    });
    // The thread uses renderers and frame by reference, so it must end before they go. A callback
    // that waits for the calling thread would therefore block forever.
    rendering.join();
}
