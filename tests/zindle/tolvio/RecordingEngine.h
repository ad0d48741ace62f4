// The media controller's engine calls at the boundary: every call is noted (export name and
// its inputs) and either handed on to another engine (the real library) or kept, so that a
// test can answer it later from a thread of its own, as the engine's events thread would.
// The user and media-stream events of an engine behind are noted on their way to the listener.
#pragma once

#include "zindle/common/TolvioEngine.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

class RecordingEngine : public TolvioEngine
{
public:
    // Without an engine to hand calls to, the platform starts at once with a handle of its own.
    explicit RecordingEngine(std::unique_ptr<TolvioEngine> next = nullptr);

    // The calls so far, "export input..." each, in order; those starting with the prefix.
    QStringList calls(const QString &prefix = QString()) const;
    void forgetCalls();
    TLVConnectionDescriptor lastConnectDescriptor() const;
    const TLVServiceListener &listener() const { return m_listener; }
    // The user and media-stream events the engine behind has delivered to the listener so far.
    QList<TLVUserStateChangedEvent> userStates() const;

    // Answer the oldest unanswered call of the export, from another thread. False when none waits.
    bool answer(const QString &name, int errorCode = 0, const QString &message = QString());
    // A failure answers an empty text.
    bool answerText(const QString &name, const QString &text, int errorCode = 0, const QString &message = QString());
    bool answerDevices(const QString &name, const QList<QPair<QString, QString>> &idsAndLabels);
    // Runs the work on a thread of its own and waits for it.
    static void onEngineThread(const std::function<void()> &work);

    void initPlatform(TLVInitCallback callback, const TLVInitOptions *options, void *opaque) override;
    int releasePlatform(TLVPlatformHandle platform) override;
    void addServiceListener(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                            const TLVServiceListener *listener) override;
    void getVersion(TLVTextResultCallback callback, TLVPlatformHandle platform, void *opaque) override;
    void setApplicationId(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                          int64_t applicationId) override;
    void setProperty(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, const TLVString *key,
                     const TLVString *value) override;
    void setProxyServer(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                        const TLVString *proxyType, const TLVString *host, int port) override;
    void getVideoCaptureDeviceNames(TLVDeviceListCallback callback, TLVPlatformHandle platform, void *opaque) override;
    void getAudioCaptureDeviceNames(TLVDeviceListCallback callback, TLVPlatformHandle platform, void *opaque) override;
    void getAudioOutputDeviceNames(TLVDeviceListCallback callback, TLVPlatformHandle platform, void *opaque) override;
    void setVideoCaptureDevice(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                               const TLVString *deviceId) override;
    void setAudioCaptureDevice(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                               const TLVString *deviceId) override;
    void setAudioOutputDevice(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                              const TLVString *deviceId) override;
    void startPlayingTestSound(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque) override;
    void monitorMicActivity(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                            bool enabled) override;
    void monitorSpeechActivity(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                               const TLVString *scopeId, bool enabled) override;
    void startLocalVideo(TLVTextResultCallback callback, TLVPlatformHandle platform, void *opaque) override;
    void stopLocalVideo(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque) override;
    void getScreenCaptureSources(TLVScreenSourcesCallback callback, TLVPlatformHandle platform, void *opaque,
                                 int nativeWidth) override;
    void connect(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                 const TLVConnectionDescriptor *descriptor) override;
    void disconnect(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                    const TLVString *scopeId) override;
    void publish(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, const TLVString *scopeId,
                 const TLVString *mediaType, const TLVMediaPublishOptions *options) override;
    void unpublish(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, const TLVString *scopeId,
                   const TLVString *mediaType) override;

private:
    // One unanswered call: its callback (of the export's kind) and opaque.
    struct Pending {
        QString name;
        void *callback;
        void *opaque;
    };

    static RecordingEngine *recorderFor(void *listenerOpaque);
    using UserStateEntry = void (*TLVServiceListener::*)(void *, const TLVUserStateChangedEvent *);
    // Notes the event and hands it to the listener's entry.
    template <UserStateEntry entry>
    static void passUserState(void *opaque, const TLVUserStateChangedEvent *event);
    void noteUserState(const TLVUserStateChangedEvent &event);
    void note(const QString &call);
    void keep(const QString &name, void *callback, void *opaque);
    bool take(const QString &name, Pending &pending);

    const std::unique_ptr<TolvioEngine> m_next;
    mutable std::mutex m_mutex;
    QStringList m_calls;
    QList<Pending> m_pending;
    TLVConnectionDescriptor m_descriptor{};
    TLVServiceListener m_listener{};
    QList<TLVUserStateChangedEvent> m_userStates;
    int m_platform = 0;
};
