// The window of one call, one to one or a room's group video: the call's state with its timers
// and sounds, the peer's profile, the local and remote video sinks, the speaker focus, screen
// sharing, the microphone and camera toggles, and the rating asked for at the end. Its face is
// the scene "qrc:/qml/CallWindow.qml". It never calls the media controller's call operations
// itself: it asks for them through publish, unpublish, publishWindow, callOver and sendHangUp,
// which the call flow connects.
#pragma once

#include "zindle/common/Profile.h"
#include "zindle/common/SpeakerFocus.h"
#include "zindle/common/StreamStateChange.h"
#include "zindle/common/TolvioController.h"

#include <QImage>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QQuickView>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>

class QTimer;
class ScreenShareImageProvider;
class ZinHttpApi;

class CallWindow : public QQuickView
{
    Q_OBJECT
    Q_PROPERTY(QString localVideoSink READ localVideoSink WRITE setLocalVideoSink NOTIFY localVideoSinkChanged)
    Q_PROPERTY(QVariantList remoteVideoSinks READ remoteVideoSinks NOTIFY remoteVideoSinksChanged)
    Q_PROPERTY(QString screenShareVideoSink READ screenShareVideoSink WRITE setScreenShareVideoSink
                   NOTIFY screenShareVideoSinkChanged)
    Q_PROPERTY(QSizeF windowSize READ windowSize NOTIFY windowSizeChanged)
    Q_PROPERTY(bool showLocalVideo READ showLocalVideo WRITE setShowLocalVideo NOTIFY showLocalVideoChanged)
    // The key of the state, e.g. "InCall".
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString theirName READ theirName NOTIFY theirNameChanged)
    Q_PROPERTY(bool webcamEnabled READ webcamEnabled WRITE setWebcamEnabled NOTIFY webcamEnabledChanged)
    Q_PROPERTY(bool micEnabled READ micEnabled NOTIFY micEnabledChanged)
    Q_PROPERTY(bool theirMicEnabled READ theirMicEnabled NOTIFY theirMicEnabledChanged)
    Q_PROPERTY(bool groupCall READ isGroupCall NOTIFY groupCallChanged)
    // This side answered the ring and waits in Calling for the media.
    Q_PROPERTY(bool answered READ answered NOTIFY answeredChanged)
    Q_PROPERTY(QUrl theirProfileImage READ theirProfileImage NOTIFY theirProfileImageChanged)
    Q_PROPERTY(bool screenSharing READ screenSharing NOTIFY screenSharingChanged)
    Q_PROPERTY(bool ratedThisCall READ ratedThisCall NOTIFY ratedThisCallChanged)
    // The feedback text field has the focus; the scene sets it.
    Q_PROPERTY(bool textInputActive READ textInputActive WRITE setTextInputActive)
    Q_PROPERTY(QString callError READ callError WRITE setCallError NOTIFY callErrorChanged)
    Q_PROPERTY(QString focusedJid READ focusedJid NOTIFY focusedJidChanged)

public:
    // States below GreaterThanTlvConnectedStates are an active call, those above it an ended one.
    // The numbers are fixed.
    enum CallState {
        InvalidCallState = 0,
        Calling = 1,
        ForeverAlone = 2,
        InCall = 3,
        TheyDisconnectOngoing = 4,
        MeDisconnectOngoing = 5,
        GreaterThanTlvConnectedStates = 6,
        TheyDidNotPickUp = 7,
        TheyHungUp = 8,
        TheyDisconnected = 9,
        MeDisconnected = 10,
        DisplayCallError = 11,
        MeHungUp = 12,
        ExtraInformationRequested = 13,
    };
    Q_ENUM(CallState)

    // How long the window waits for the peer to answer or for either side to come back.
    static constexpr std::chrono::milliseconds kStateTimeout{25000};

    // Tests shorten the waits and drive the speaker focus's clock.
    struct Timing {
        std::chrono::milliseconds stateTimeout = kStateTimeout;
        SpeakerFocus::Clock focusClock;
    };

    // Starts in Calling (ringing and waiting); not shown.
    CallWindow(TolvioController *controller, const QImage &ownPicture, bool video);
    CallWindow(TolvioController *controller, const QImage &ownPicture, bool video, const Timing &timing);
    ~CallWindow() override;

    CallState callState() const { return m_state; }
    // Does nothing for the current state.
    void setState(CallState state);

    QString theirJid() const { return m_theirJid; }
    // Another peer while a call is active ends that call first.
    void setTheirJid(const QString &jid);
    QString scope() const { return m_scope; }
    void setScope(const QString &scope);
    void setHttpApi(ZinHttpApi *httpApi);
    bool isGroupCall() const { return m_groupCall; }
    void setGroupCall(bool groupCall);
    bool answered() const { return m_answered; }
    // Until the next state.
    void setAnswered(bool answered);

    // At most one entry per JID: a known JID has its entry replaced.
    void addRemoteVideoSink(const QString &jid, const QString &sinkId, const QString &name);
    void removeRemoteVideoSink(const QString &jid);

    QString localVideoSink() const { return m_localVideoSink; }
    // Also (re)starts the self-view when the sink stays.
    void setLocalVideoSink(const QString &sinkId);
    QVariantList remoteVideoSinks() const { return m_remoteVideoSinks; }
    QString screenShareVideoSink() const { return m_screenShareVideoSink; }
    void setScreenShareVideoSink(const QString &sinkId);
    QSizeF windowSize() const { return m_windowSize; }
    bool showLocalVideo() const { return m_showLocalVideo; }
    void setShowLocalVideo(bool show);
    QString state() const;
    QString theirName() const { return m_theirProfile.name(); }
    bool webcamEnabled() const { return m_webcamEnabled; }
    void setWebcamEnabled(bool enabled);
    bool micEnabled() const { return m_micEnabled; }
    // The peer's microphone in a one-to-one call.
    bool theirMicEnabled() const { return m_theirMicEnabled; }
    void setTheirMicEnabled(bool enabled);
    // Each participant's microphone in a group call, shown on the participant's video.
    Q_INVOKABLE bool personMicEnabled(const QString &jid) const { return !m_mutedPeople.contains(jid); }
    void setPersonMicEnabled(const QString &jid, bool enabled);
    QUrl theirProfileImage() const;
    bool screenSharing() const { return m_screenSharing; }
    bool ratedThisCall() const { return m_ratedThisCall; }
    bool textInputActive() const { return m_textInputActive; }
    void setTextInputActive(bool active) { m_textInputActive = active; }
    QString callError() const { return m_callError; }
    void setCallError(const QString &error);
    QString focusedJid() const { return m_focus.focusedJid(); }

signals:
    void callBack();
    // The call in scope with jid is over: leave the scope.
    void callOver(const QString &scope, const QString &jid);
    void localVideoSinkChanged(const QString &localVideoSink);
    void micEnabledChanged();
    void openSettings();
    void publish(TolvioController::Media media);
    void publishWindow(const QString &windowId);
    void ratedThisCallChanged();
    void screenResults(const QVariantList &screens);
    void screenShareVideoSinkChanged(const QString &screenShareVideoSink);
    void screenShareVideoStateChanged(StreamStateChange newState, const QString &sinkId);
    void screenSharingChanged();
    // Tell the peer at jid that this side hung up.
    void sendHangUp(const QString &jid);
    void showLocalVideoChanged(bool showLocalVideo);
    void stateChanged(const QString &state);
    void theirMicEnabledChanged(bool theirMicEnabled);
    void groupCallChanged();
    void answeredChanged();
    void personMicEnabledChanged(const QString &jid, bool enabled);
    void theirNameChanged(const QString &theirName);
    void theirProfileImageChanged();
    void unpublish(TolvioController::Media media);
    void webcamEnabledChanged(bool webcamEnabled);
    void windowSizeChanged(const QSizeF &size);
    void startLocalVideo();
    void callErrorChanged();
    void focusedJidChanged();
    void remoteVideoSinksChanged();
    void personVideoSinkChanged(const QString &jid, const QString &remoteVideoSink);
    void personVideoStateChanged(const QString &jid, StreamStateChange newState, const QString &sinkId);
    // A participant map: "jid", "sinkId" and "name".
    void addPerson(const QVariantMap &person);
    void removePerson(const QString &jid);

public slots:
    void toggleWebcam();
    void toggleMic();
    void toggleFullscreen();
    void startSharing(const QString &windowsId);
    void hangUp();
    void queryScreenShares();
    // Taken only for the peer, and only when it differs from the one known.
    void setProfile(const Profile &profile);
    // Each source is a map with "id", "title" and "image".
    void onScreenResults(const QVariantList &screens);
    void clearScreens();
    void launchUrl(const QString &url);
    // 3 or less asks for more information first.
    void callRated(int rating);
    void infoSubmit(int rating, const QString &extraInfo);
    void closeWindow();
    void stopSharing();
    void onSpeechActivity(const QStringList &activeSpeakers, const QMap<QString, int> &speechLevels);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void startStateTimer(CallState target);
    // The ring-back, once the call flow had its turn: a call being answered waits in Calling
    // without it, so that no ring holds the speaker as the call's audio starts.
    void ringOutUnlessAnswered();
    void deleteStateTimer();
    void setRatedThisCall(bool rated);
    void enableLocalVideo();
    void disableLocalVideo();
    void releaseLocalVideo();
    void showLocalVideoIfEnabled();
    void removeAllPeople();
    QString nameForJid(const QString &jid) const;
    void updateFocusedJid(const QMap<QString, float> &averages);
    void setFocusedJid(const QString &jid);
    void updateWindowSize();
    void restoreGeometry();

    const std::chrono::milliseconds m_stateTimeout;
    QString m_localVideoSink;
    QVariantList m_remoteVideoSinks;
    QString m_screenShareVideoSink;
    QString m_scope;
    QString m_callError;
    CallState m_state = InvalidCallState;
    QSizeF m_windowSize;
    Profile m_theirProfile;
    bool m_webcamEnabled;
    bool m_micEnabled = true;
    bool m_screenSharing = false;
    bool m_showLocalVideo;
    // The window holds a reference on the local camera: the call flow takes one for a video
    // call's window, enabling the camera another. Dropped once, also before the camera started.
    bool m_holdsLocalVideo;
    bool m_theirMicEnabled = true;
    QSet<QString> m_mutedPeople;
    QPointer<TolvioController> m_controller;
    QPointer<ZinHttpApi> m_httpApi;
    QPointer<QTimer> m_stateTimer;
    QString m_theirJid;
    const QImage m_ownPicture;
    ScreenShareImageProvider *m_screenSources;
    CallState m_savedState = InvalidCallState;
    bool m_ratedThisCall = false;
    bool m_textInputActive = false;
    bool m_groupCall = false;
    bool m_answered = false;
    // The speech history of each participant and who has the focus.
    SpeakerFocus m_focus;
};
