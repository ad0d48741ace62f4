// The client's call flow: owns the one call window and the small always-on-top preview of the
// remote video, turns the user's requests (call, answer, decline, join a room's video) into
// operations of the session's media controller, and the controller's events and the peer's call
// signals into states of the call window. The main window makes one as its child and hands it
// each new session.
#pragma once

#include "zindle/common/CallNotificationWindow.h"
#include "zindle/common/TolvioController.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPair>
#include <QPointF>
#include <QPointer>
#include <QString>

class CallWindow;
class ProfileManager;
class QQuickView;
class RosterModel;
class ServerConnection;
class ZinHttpApi;
class ZinMainWindow;

class CallManager : public QObject
{
    Q_OBJECT

public:
    // Registers the types the call scenes name. Without a main window there is no preview.
    explicit CallManager(ZinMainWindow *mainWindow = nullptr);
    ~CallManager() override;

    // The next request takes this session's media controller.
    virtual void setServerConnection(ServerConnection *connection);
    // A call window exists and its call is not over.
    virtual bool hasActiveCall() const;
    // The call window's CallWindow::CallState; 0 without a window.
    virtual int activeCallState() const;
    // The call window's peer or room; empty without a window.
    virtual QString activeCallJid() const;

    // Null while there is none.
    CallWindow *callWindow() const;
    QQuickView *previewWindow() const;
    // The main window hides more than 70 % of the call window.
    bool mainWindowCoversVideo() const;

signals:
    void openSettings();
    void activeCallChanged(bool active);

public slots:
    // A one-to-one call; the request is a video call exactly when it is AcceptVideo. A window
    // whose call ended gives way to the new call.
    virtual void placeCall(const QString &jid, CallNotificationWindow::Result request);
    // Ends a call going on with someone else (that peer is told) and replaces a shown window.
    virtual void acceptCall(const QString &jid, CallNotificationWindow::Result result);
    virtual void rejectCall(const QString &jid);
    // The video of the room jid; refused like placeCall while a call is going on.
    virtual void joinGroupVideo(const QString &jid, CallNotificationWindow::Result request);
    // Only for the peer of a one-to-one call that is not over.
    virtual void theyHungUp(const QString &jid);
    virtual void theyDeclined(const QString &jid);
    virtual void callError(const QString &jid, const QString &errorText);
    // The preview window's point in screen coordinates; (0, 0) without a preview.
    QPointF mapPreviewWindowToGlobal(const QPointF &pos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onCallWindowStateChanged();
    void onCallInfo(const QString &jid, const QString &scope);
    void onCallPlaced(const QString &jid, const QString &scope);
    void onMediaEvent(const QString &scope, const QString &sinkId, const QString &jid, bool audio, bool video,
                      bool screen, TolvioController::Media media);
    void onUserEvent(const QString &scope, const QString &sinkId, const QString &jid, bool audio, bool video,
                     bool screen, TolvioController::Media type);
    void onReconnect(const QString &scope);
    void showError(const QString &errorString);
    void onLocalVideoStarted(const QString &sinkId);
    void callBack();
    void onTlvConnectionLost();
    void onCallWindowActiveChanged();

private:
    // What the call window does once it is shown.
    enum class Step { Place, Accept, Group };

    void connectController();
    // A call is going on: a request for its peer or room raises its window, any other is told
    // to end it first. True when the request goes no further.
    bool refusesForActiveCall(const QString &jid);
    // The jid is the peer of the running one-to-one call.
    bool isPeersCall(const QString &jid) const;
    void setupCallWindow(const QString &jid, bool video, Step step);
    void createCallWindow(const QString &jid, bool video, Step step);
    void connectCallWindow();
    void runStep(const QString &jid, bool video, Step step);
    // The participant's screen is shared on the sink, or no longer (an empty sink).
    void updateSharedScreen(const QString &jid, const QString &sinkId);
    void showPreviewWindow();
    void deletePreviewWindow();
    void showMessage(const QString &text);

    bool m_activeCall = false;
    // A widget, not the main window's own type: its events reach the filter while ~QWidget runs.
    QPointer<QWidget> m_mainWindow;
    QPointer<ServerConnection> m_session;
    QPointer<TolvioController> m_controller;
    QPointer<ZinHttpApi> m_httpApi;
    QPointer<RosterModel> m_rosterModel;
    QPointer<ProfileManager> m_profileManager;
    QPointer<CallWindow> m_callWindow;
    QPointer<QQuickView> m_previewWindow;
    // The call window's publishing requests, bound to the scope of its last connected call.
    QList<QMetaObject::Connection> m_publishing;
    // The screens the participants share, as (JID, sink), in the order they started: the call
    // window shows the last.
    QList<QPair<QString, QString>> m_sharedScreens;
};
