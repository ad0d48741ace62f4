// The state of the media controller shared by its device, call and event parts. Touched only
// on the controller's thread: engine answers and events are handed over to it first.
#pragma once

#include "zindle/common/TolvioController.h"
#include "zindle/common/TolvioEngine.h"
#include "zindle/common/TolvioExtension.h"
#include "zindle/common/TolvioRequestRecords.h"

#include <QHash>
#include <QMap>
#include <QPointer>

#include <functional>

class TolvioControllerPrivate
{
public:
    // What the user has published in a scope; an engine reconnection publishes it again.
    struct Published {
        bool mic = false;
        bool webcam = false;
        bool screen = false;
        QString screenWindowId; // empty: the screen went out without a chosen source
    };

    enum class DeviceKind { Camera, Microphone, Speaker };

    TolvioControllerPrivate(TolvioController *q, std::unique_ptr<TolvioEngine> engine);

    // Runs the work on the controller's thread: at once when called there, otherwise queued
    // (engine callbacks come on the engine's threads).
    static void onControllerThread(void *controller, std::function<void(TolvioControllerPrivate &)> work);
    // A request's record back from the engine's answer, from the controller that made it.
    template <typename T>
    static std::unique_ptr<T> takeRecord(void *opaque)
    {
        auto *record = static_cast<T *>(opaque);
        return record->controller->d->requestRecords.take(record);
    }
    // False, with a warning naming the request, while the engine has not started: no engine
    // call is ever made without a platform handle.
    bool engineStarted(const char *request) const;

    void start();
    void onPlatformResult(TLVPlatformHandle handle);
    void setProxy();
    // The engine's own HTTPS and media links trust the client's extra authority beside the
    // system's, as the client's TLS does.
    void trustExtraAuthority();
    void registerListener();
    void onDeviceList(DeviceKind kind, const DeviceList &devices, const DeviceKeys &keys);
    void chooseAudioDevice(DeviceKind kind, const DeviceList &devices, const DeviceKeys &keys);
    void setDevice(DeviceKind kind, const QString &deviceId);
    void startLocalVideo(bool retry);
    void onLocalVideoStarted(const QString &sinkId);
    void onLocalVideoFailed(int code, const QString &message, bool retry);
    void connectToScope(const TolvioIq &iq);
    void onConnected(const TolvioIq &iq);
    void onConnectFailed(const TolvioIq &iq, const QString &message);
    void publishOrUnpublish(const QString &scope, TolvioController::Media kind, bool publish,
                            const QString &windowId = QString());
    void onSessionReconnected(const QString &scope);
    void sendCallElement(const QString &jid, const QString &action);
    QString userJid(qint64 userId) const;

    TolvioController *const q;
    // Declared before the engine: freed only once the engine is gone and can answer nothing.
    TolvioRequestRecords requestRecords;
    const std::unique_ptr<TolvioEngine> engine;
    TLVPlatformHandle platformHandle = nullptr;
    qint64 applicationId = 0;
    bool webcamSet = false;
    bool micSet = false;
    bool speakerSet = false;
    // The last lists of each kind: a device chosen by name is looked for again when they change.
    DeviceList knownMicrophones;
    DeviceList knownSpeakers;
    DeviceKeys knownMicrophoneKeys;
    DeviceKeys knownSpeakerKeys;
    bool localVideoPending = false;
    QPointer<TolvioExtension> extension;
    QPointer<QXmppClient> client;
    QMap<QString, int> localVideoRefs;
    // References on the local video whose start has not succeeded yet, and the engine's starts
    // not answered yet. A reference dropped before its start succeeded leaves a start that no
    // reference waits for: the camera it starts is stopped again.
    int unstartedLocalVideoRefs = 0;
    int localVideoStartsInFlight = 0;
    QMap<QString, bool> callInfoVideo;
    QHash<QString, Published> published;
    QByteArray groupId;
    QString domain;
    QString mucHost;
    bool cameraAvailable = false;
    bool ready = false;
    std::chrono::milliseconds previewRetryDelay{2000};
};

// The listener record whose callbacks turn the engine's events into the controller's signals.
TLVServiceListener tolvioServiceListener(TolvioController *controller);
// The media type text of the engine for a kind: "audio", "video", anything else "screen".
QString tolvioMediaType(TolvioController::Media kind);
