// The client's only gateway to the media engine: starts the engine, keeps its proxy,
// application id and device choice in step with the settings, lists devices, counts the
// local camera preview's users, signals calls and asks for media credentials over XMPP,
// connects to and publishes in media scopes, and turns the engine's events into signals.
// Every engine answer and event is handled, and every signal emitted, on the controller's
// thread. Made by ServerConnection on first use and told the account's identifiers.
#pragma once

#include "zindle/common/MediaDeviceController.h"
#include "zindle/common/TolvioIq.h"

#include <QByteArray>
#include <QStringList>
#include <QVariantList>
#include <QXmppClient.h>

#include <chrono>
#include <memory>

class TolvioControllerPrivate;
class TolvioEngine;
class TolvioInterface;

class TolvioController : public MediaDeviceController
{
    Q_OBJECT

public:
    enum Media { MicStream = 0, WebcamStream = 1, ScreenStream = 2 };
    Q_ENUM(Media)

    // Starts the engine library.
    explicit TolvioController(QObject *parent = nullptr);
    // Starts the engine behind these calls (tests record and answer them).
    explicit TolvioController(std::unique_ptr<TolvioEngine> engine, QObject *parent = nullptr);
    ~TolvioController() override;

    // One more authority (a PEM file) the engine trusts for its HTTPS requests and streamer
    // links, beside the system's: a local service has a CA of its own. For controllers made
    // afterwards; empty for none.
    static void setExtraAuthorityFile(const QString &path);

    void setXmppClient(QXmppClient *client);
    // Does nothing when the id is the one already set.
    void setApplicationId(qint64 applicationId);
    void setGroupId(const QByteArray &groupId);
    void setDomain(const QString &domain);
    // No hang-up goes to JIDs of this host.
    void setMucHost(const QString &mucHost);

    QXmppClient *xmppClient() const;
    qint64 applicationId() const;
    QByteArray groupId() const;
    QString domain() const;
    QString mucHost() const;

    // True once the first camera list was handled.
    bool isReady() const;
    // Hands the engine's platform handle to an object that talks to the engine itself.
    void providePlatformHandle(TolvioInterface *receiver) const;
    void requestVersion();

    bool cameraAvailable() const override;
    void queryWebcams() override;
    void queryMicrophones() override;
    void querySpeakers() override;
    void setWebcam(const QString &deviceId) override;
    void setMicrophone(const QString &deviceId) override;
    void setSpeaker(const QString &deviceId) override;
    void refLocalVideo(bool retry) override;
    void derefLocalVideo(const QString &sinkId) override;
    void startMicSignals() override;
    void stopMicSignals() override;
    // How long a preview start the engine refused for want of a camera waits before its
    // second attempt.
    void setPreviewRetryDelay(std::chrono::milliseconds delay);

    // Call signalling: the call element goes out before the credentials request.
    void placeCall(const QString &jid, bool video);
    void acceptCall(const QString &jid, bool video);
    void declineCall(const QString &jid);
    // Asks the service at jid (the peer or the room) for the credentials of its media scope.
    void requestCallInfo(const QString &jid, bool video);

    void publish(const QString &scope, Media kind);
    void unpublish(const QString &scope, Media kind);
    void publishScreen(const QString &scope, const QString &windowId);
    void queryScreens(int nativeWidth);
    void startSpeechSignals(const QString &scope);
    void stopSpeechSignals(const QString &scope);

public slots:
    void disconnectCall(const QString &scope, const QString &jid);
    void sendHangupStanza(const QString &jid);
    void playTestSound() override;
    // Emits cameraAvailableChanged, also when the value stays.
    void setCameraAvailable(bool available);

signals:
    void speechActivity(const QStringList &activeSpeakers, const QMap<QString, int> &speechLevels);
    void nowReady();
    // Empty when the engine could not tell.
    void version(const QString &version);
    void callPlaced(const QString &jid, const QString &scope);
    void userEvent(const QString &scope, const QString &sinkId, const QString &jid, bool audio, bool video,
                   bool screen, TolvioController::Media sinksMediaType);
    void errorConnecting(const QString &human);
    void localVideoStopped();
    void callInfo(const QString &jid, const QString &scope);
    void connectionLost();
    void screenResults(const QVariantList &screens);
    void reconnect(const QString &scopeId);

private slots:
    void onCallInfoReceived(const TolvioIq &iq);

private:
    friend class TolvioControllerPrivate;
    std::unique_ptr<TolvioControllerPrivate> d;
};
