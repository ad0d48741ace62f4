// The QML item "TolvioVideo": shows one video sink of the media engine (a participant's camera,
// a shared screen or the local preview). Frames are converted on the engine's rendering thread
// and the latest one is painted on the GUI thread, cropped to fill the item or letter-boxed,
// optionally mirrored.
#pragma once

#include "zindle/common/StreamStateChange.h"
#include "zindle/common/TolvioController.h"
#include "zindle/common/TolvioInterface.h"

#include <QQuickPaintedItem>
#include <QString>

#include <memory>

class TolvioVideoItemPrivate;

// The engine's render calls the item makes; tests put their own in.
struct TolvioRenderApi
{
    decltype(&tlv_direct_render_sink) directRenderSink = &tlv_direct_render_sink;
    decltype(&tlv_stop_render) stopRender = &tlv_stop_render;
};

class TolvioQuickItem : public QQuickPaintedItem, public TolvioInterface
{
    Q_OBJECT
    Q_PROPERTY(TolvioController *tolvio READ tolvioController WRITE setTolvioController)
    Q_PROPERTY(bool rendering READ isRendering NOTIFY renderingChanged)
    Q_PROPERTY(double fps READ fps NOTIFY fpsChanged)
    Q_PROPERTY(bool mirrored READ isMirrored WRITE setMirrored NOTIFY mirroredChanged)
    Q_PROPERTY(CropMode cropMode READ cropMode WRITE setCropMode NOTIFY cropModeChanged)

public:
    // The numbers are fixed.
    enum CropMode {
        CropVideo = 0, // cover most of the item, cutting the picture's right or bottom edge away
        NoCrop = 1,    // the whole picture, letter-boxed
    };
    Q_ENUM(CropMode)

    // "TolvioVideo" and, for the crop mode values, "VideoCropMode" in module "Brevant" 2.0;
    // before the first scene that names either is loaded.
    static void registerQmlTypes();

    explicit TolvioQuickItem(QQuickItem *parent = nullptr);
    ~TolvioQuickItem() override;

    QRectF boundingRect() const override;
    void paint(QPainter *painter) override;

    TolvioController *tolvioController() const;
    void setTolvioController(TolvioController *controller);
    bool isRendering() const;
    double fps() const;
    bool isMirrored() const;
    CropMode cropMode() const;

    void setRenderApi(const TolvioRenderApi &api);

signals:
    void renderStartedSignal(int rendererId);
    void renderStoppedSignal();
    void updateSignal();
    void renderingChanged();
    void fpsChanged(int fps);
    void mirroredChanged(bool mirrored);
    void cropModeChanged(TolvioQuickItem::CropMode mode);

public slots:
    // Stops a running sink first and starts this one once the engine has stopped it.
    void startRender(const QString &sinkId, bool mirror);
    void startRender(const QString &sinkId);
    void stopRender();
    void onVideoStateChanged(StreamStateChange newState, const QString &sinkId);
    void setStarted(bool started);
    void setMirrored(bool mirrored);
    void setCropMode(TolvioQuickItem::CropMode mode);

private slots:
    void renderStarted(int rendererId);
    void renderStopped();
    void setFps(double fps);

protected:
    void geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    friend class TolvioVideoItemPrivate;

    void frameRateTick();

    std::unique_ptr<TolvioVideoItemPrivate> d;
};
