/*
 * Paints the video of one engine sink into a QML item. The engine's rendering thread converts each
 * frame into an image shared under a mutex and signals for a repaint; paint draws that image under
 * the same mutex. The render calls report through static callbacks, which emit signals that set
 * the renderer id and the started state. A platform handle must be there before a start, and a
 * start on a running item waits for the old renderer's stop.
 */
#include "zindle/common/TolvioQuickItem.h"

#include "zindle/common/TolvioController.h"
#include "zindle/common/Utils.h"
#include "zindle/common/VideoFrameConversion.h"
#include "zindle/common/VideoPlacement.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QtDebug>
#include <QtQml>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Neither the engine's rendering thread nor a paint waits longer than this for the other.
constexpr int kFrameLockMs = 35;
// Interval between two rate readings. The rate is computed from the time measured, so a late timer
// does not distort it.
constexpr int kFrameRateTickMs = 5000;
// Shown while no renderer runs.
constexpr int kBlankFrameSide = 300;
// An item without geometry paints as if it had this size.
const QRectF kDefaultBounds(0, 0, 640, 480);

// Cuts the text to leave at least one byte of the zeroed body as terminator: with a capacity of 8,
// ten bytes would give a length of 7.
TLVString renderText(const QString &text)
{
    TLVString record;
    std::memset(&record, 0, sizeof record);
    const QByteArray bytes = text.toUtf8();
    record.length = static_cast<uint32_t>(std::min<int>(bytes.size(), TLV_STRING_CAPACITY - 1));
    std::memcpy(record.body, bytes.constData(), record.length);
    return record;
}

} // namespace

// The frame is guarded by frameMutex, as the engine's thread writes it. The started flag and the
// renderer id change only in the slots and the destructor of the item.
class TolvioVideoItemPrivate
{
public:
    TolvioVideoItemPrivate() : blankFrame(kBlankFrameSide, kBlankFrameSide, QImage::Format_RGB32)
    {
        blankFrame.fill(Qt::black);
    }

    // The engine's rendering thread.
    static void frameAvailable(void *opaque, const TLVVideoFrame *frame);
    // Results of the render calls, made inside those calls on the calling (GUI) thread.
    static void renderStartedCallback(void *opaque, const TLVError *error, int rendererId);
    static void renderStoppedCallback(void *opaque, const TLVError *error);
    // Gets a null opaque value and emits nothing, since the item is on its way out.
    static void destroyedItemStopCallback(void *opaque, const TLVError *error);

    // Not empty while a start waits for the running renderer to stop.
    QString pendingSinkId;
    bool pendingMirror = false;
    int rendererId = 0;
    bool started = false;
    QImage frame;
    QImage blankFrame;
    QMutex frameMutex;
    // Size of the item with the origin at zero, not its place in the parent.
    QRectF geometry;
    QPointer<TolvioController> controller;
    // Atomic, so that a count made in paint is not lost when the tick takes the total and resets
    // it.
    std::atomic<int> frameCount{0};
    QElapsedTimer lastFpsTick;
    double fps = 0;
    bool mirrored = false;
    TolvioQuickItem::CropMode cropMode = TolvioQuickItem::CropVideo;
    bool countFrames = false;
    TolvioRenderApi api;
};

void TolvioVideoItemPrivate::frameAvailable(void *opaque, const TLVVideoFrame *frame)
{
    auto *item = static_cast<TolvioQuickItem *>(opaque);
    TolvioVideoItemPrivate *d = item->d.get();
    // Dropping a late frame keeps the engine's thread from stalling behind a slow paint; the next
    // frame replaces it anyway.
    if (!d->frameMutex.tryLock(kFrameLockMs)) {
        qDebug() << "mutex lock; frame dropped.";
        return;
    }
    convertVideoFrame(*frame, d->frame);
    d->frameMutex.unlock();
    // From this thread the signal reaches the GUI thread queued.
    emit item->updateSignal();
}

void TolvioVideoItemPrivate::renderStartedCallback(void *opaque, const TLVError *error, int rendererId)
{
    // After a failed start no signal goes out, so the item does not count as started.
    if (!tlv_no_error(error)) {
        qWarning() << "cannot start rendering:" << QString::fromUtf8(error->message.body, int(error->message.length));
        return;
    }
    qDebug() << "starting render" << rendererId;
    emit static_cast<TolvioQuickItem *>(opaque)->renderStartedSignal(rendererId);
}

void TolvioVideoItemPrivate::renderStoppedCallback(void *opaque, const TLVError *)
{
    emit static_cast<TolvioQuickItem *>(opaque)->renderStoppedSignal();
}

void TolvioVideoItemPrivate::destroyedItemStopCallback(void *, const TLVError *)
{
    qDebug() << "stopping render";
}

void TolvioQuickItem::registerQmlTypes()
{
    qmlRegisterType<TolvioQuickItem>("Brevant", 2, 0, "TolvioVideo");
    qmlRegisterType<TolvioQuickItem>("Brevant", 2, 0, "VideoCropMode");
}

TolvioQuickItem::TolvioQuickItem(QQuickItem *parent) : QQuickPaintedItem(parent), d(new TolvioVideoItemPrivate)
{
    setOpaquePainting(true);
    // The painted image covers the item pixel for pixel, so drawing it unfiltered shows the same
    // picture; without a graphics card, filtering each window frame's largest texture costs a
    // good part of the frame.
    setSmooth(false);
    connect(this, &TolvioQuickItem::renderStartedSignal, this, &TolvioQuickItem::renderStarted);
    connect(this, &TolvioQuickItem::renderStoppedSignal, this, &TolvioQuickItem::renderStopped);
    // The item as context makes the call run on the item's own thread, where update() has to be
    // called.
    connect(this, &TolvioQuickItem::updateSignal, this, [this] { update(); });
    d->countFrames = Utils::showFpsCounters();
    if (d->countFrames) {
        auto *ticker = new QTimer(this);
        ticker->setInterval(kFrameRateTickMs);
        connect(ticker, &QTimer::timeout, this, &TolvioQuickItem::frameRateTick);
        ticker->start();
        // The first tick calls restart(), which needs a timer that is already running.
        d->lastFpsTick.start();
    }
}

TolvioQuickItem::~TolvioQuickItem()
{
    // The engine delivers no frame after the stop call has returned.
    if (d->started) {
        // The usual callback would lead to renderStopped, which could begin a pending start on an
        // item being destroyed.
        d->api.stopRender(&TolvioVideoItemPrivate::destroyedItemStopCallback, m_platformHandle, nullptr, d->rendererId);
        setStarted(false);
    }
}

// One side of zero is enough for the default: 320 by 0 gives 640 by 480.
QRectF TolvioQuickItem::boundingRect() const
{
    return d->geometry.width() > 0 && d->geometry.height() > 0 ? d->geometry : kDefaultBounds;
}

void TolvioQuickItem::paint(QPainter *painter)
{
    if (!d->frameMutex.tryLock(kFrameLockMs)) {
        qDebug() << "mutex locked; frame dropped";
        return;
    }
    const QRectF bounds = boundingRect();
    // Nothing is placed without a picture: before the first frame, and after one of an unknown
    // format.
    const VideoPlacement placement = placeVideo(bounds.size(), d->frame.size(), d->cropMode == CropVideo);
    const bool drawn = !placement.target.isEmpty();
    if (drawn) {
        // Mirroring maps x to width - x: in an item 640 wide, 100 lands on 540. It is combined
        // with the painter's own transform, and the restore takes it off again.
        painter->save();
        // About the item's centre, so that a narrower picture stays where it is.
        if (d->mirrored)
            painter->setTransform(QTransform(-1, 0, 0, 1, bounds.width(), 0), true);
        painter->drawImage(placement.target, d->frame, placement.source);
        painter->restore();
    }
    d->frameMutex.unlock();
    // Counts pictures painted, not frames delivered: two frames between two paints count once.
    if (drawn && d->countFrames)
        ++d->frameCount;
}

TolvioController *TolvioQuickItem::tolvioController() const
{
    return d->controller;
}

void TolvioQuickItem::setTolvioController(TolvioController *controller)
{
    // Null leaves the earlier controller and platform handle in place.
    if (!controller) {
        qWarning() << "tolvio is null";
        return;
    }
    d->controller = controller;
    controller->providePlatformHandle(this);
}

bool TolvioQuickItem::isRendering() const
{
    return d->started;
}

double TolvioQuickItem::fps() const
{
    return d->fps;
}

bool TolvioQuickItem::isMirrored() const
{
    return d->mirrored;
}

TolvioQuickItem::CropMode TolvioQuickItem::cropMode() const
{
    return d->cropMode;
}

// To be set before a start: a renderer already running would get its stop through the new
// functions.
void TolvioQuickItem::setRenderApi(const TolvioRenderApi &api)
{
    d->api = api;
}

void TolvioQuickItem::startRender(const QString &sinkId, bool mirror)
{
    setObjectName(sinkId);
    qDebug() << "starting render on sinkId" << sinkId;
    if (!m_platformHandle) {
        qWarning() << "No platform handle";
        return;
    }
    // The new sink is only noted here; renderStopped starts it once the stop is reported. A later
    // request replaces one still waiting.
    if (d->started) {
        d->pendingSinkId = sinkId;
        d->pendingMirror = mirror;
        stopRender();
        return;
    }
    TLVRenderRequest request;
    std::memset(&request, 0, sizeof request);
    request.sinkId = renderText(sinkId);
    request.userData = this;
    request.frameCallback = &TolvioVideoItemPrivate::frameAvailable;
    // The request's userData goes to the frame callback, the opaque argument to the result
    // callback; both are this item.
    d->api.directRenderSink(&TolvioVideoItemPrivate::renderStartedCallback, m_platformHandle, this, &request);
}

void TolvioQuickItem::startRender(const QString &sinkId)
{
    startRender(sinkId, true);
}

// The started flag stays set here and falls only in renderStopped.
void TolvioQuickItem::stopRender()
{
    if (!d->started)
        return;
    qDebug() << "Stopping renderer";
    d->api.stopRender(&TolvioVideoItemPrivate::renderStoppedCallback, m_platformHandle, this, d->rendererId);
}

void TolvioQuickItem::onVideoStateChanged(StreamStateChange newState, const QString &sinkId)
{
    qDebug() << "render" << (newState == StreamStarted) << sinkId;
    if (newState == StreamStarted)
        startRender(sinkId, true);
    else
        stopRender();
}

void TolvioQuickItem::setStarted(bool started)
{
    if (started == d->started)
        return;
    qDebug() << "started?" << started;
    d->started = started;
    emit renderingChanged();
}

void TolvioQuickItem::setMirrored(bool mirrored)
{
    d->mirrored = mirrored;
    emit mirroredChanged(mirrored);
}

void TolvioQuickItem::setCropMode(CropMode mode)
{
    d->cropMode = mode;
    emit cropModeChanged(mode);
}

void TolvioQuickItem::renderStarted(int rendererId)
{
    qDebug() << "Rendering started on renderer with id " << rendererId;
    // Stored before the state changes, because a listener to renderingChanged may call stopRender,
    // which needs the id.
    d->rendererId = rendererId;
    setStarted(true);
}

void TolvioQuickItem::renderStopped()
{
    qDebug() << "Rendering stopped";
    // Has to come before the pending start below: with the flag still set, startRender would ask
    // for another stop instead of starting.
    setStarted(false);
    {
        // Waits without a time limit, unlike paint, so the last picture is sure to be replaced by
        // the black one.
        QMutexLocker locker(&d->frameMutex);
        d->frame = d->blankFrame;
        qDebug() << "Frame now null" << d->frame.isNull() << objectName();
    }
    update();
    if (!d->pendingSinkId.isEmpty()) {
        const QString sinkId = d->pendingSinkId;
        startRender(sinkId, d->pendingMirror);
        d->pendingSinkId.clear();
    }
}

void TolvioQuickItem::setFps(double fps)
{
    // An unchanged rate stays silent. The signal carries whole numbers, so 29.8 is announced as 29
    // while fps() returns 29.8.
    if (fps == d->fps)
        return;
    d->fps = fps;
    emit fpsChanged(int(fps));
}

void TolvioQuickItem::frameRateTick()
{
    // Taking and clearing the count in one step loses no paint between the two. 150 pictures in
    // 5000 ms make 30 per second.
    const int frames = d->frameCount.exchange(0);
    const qint64 elapsedMs = d->lastFpsTick.restart();
    if (elapsedMs > 0)
        setFps(frames / (elapsedMs / 1000.0));
}

void TolvioQuickItem::geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChanged(newGeometry, oldGeometry);
    qDebug() << "geometry" << newGeometry << "was" << oldGeometry;
    // Painting uses the item's own coordinates: an item of 320 by 240 at (100, 50) is kept as (0,
    // 0, 320, 240).
    d->geometry = QRectF(QPointF(0, 0), newGeometry.size());
    update();
}
