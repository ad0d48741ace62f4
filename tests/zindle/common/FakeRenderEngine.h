// Stands in for the media engine's two render calls, which the engine answers inside the call
// on the caller's thread: it records the calls, answers at once or when told, and delivers
// frames to the started renderers from a thread of its own, as the engine's renderer does.
#pragma once

#include "zindle/common/TolvioQuickItem.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <vector>

// Red on the left half, blue on the right.
QImage redBluePicture(const QSize &size);

class FakeRenderEngine
{
public:
    FakeRenderEngine();
    ~FakeRenderEngine();

    // The one engine the calls of renderApi() reach; items using it need platformHandle().
    static FakeRenderEngine &current();
    static TolvioRenderApi renderApi();
    static TLVPlatformHandle platformHandle();

    // "start <sink>" and "stop <renderer id>", in order.
    QStringList calls;
    // While set, start requests wait for answerPendingStarts.
    bool deferStarts = false;
    void answerPendingStarts();
    // A picture in the ARGB format, delivered to every running renderer and waited for.
    void deliverFrame(const QImage &picture);
    // Any frame format, delivered like deliverFrame.
    void deliverFrame(const TLVVideoFrame &frame);

private:
    static void directRenderSink(TLVIntResultCallback callback, TLVPlatformHandle platform, void *opaque,
                                 const TLVRenderRequest *request);
    static void stopRender(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, int rendererId);

    struct Renderer {
        TLVFrameCallback frameCallback;
        void *opaque;
    };
    int m_nextRendererId = 1;
    std::map<int, Renderer> m_renderers;
    std::vector<std::function<void()>> m_pendingStarts;
};
