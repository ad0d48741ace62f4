/*
 * Runs the single call window through placing, answering, joining and ending calls, between the
 * session's controller and the user. A call action first fetches the controller, then waits until
 * it is ready, builds a new window and runs the step that starts the call. The controller's
 * signals come back queued and change the window's state and video sinks, while the window's own
 * state changes are passed back to the controller. Because answers can arrive after a call has
 * ended, hasActiveCall() decides whether they still count. Activity and geometry changes also
 * decide whether a small preview of the video is shown.
 */
#include "zindle/qtwidget/CallManager.h"

#include "zindle/common/Profile.h"
#include "zindle/common/ProfileManager.h"
#include "zindle/common/ServerConnection.h"
#include "zindle/common/TolvioQuickItem.h"
#include "zindle/common/ZinHttpApi.h"
#include "zindle/common/ZinTextHelper.h"
#include "zindle/common/roomnrostermodels/RosterModel.h"
#include "zindle/qtwidget/CallWindow.h"
#include "zindle/qtwidget/ZinMainWindow.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMessageBox>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSurfaceFormat>
#include <QtDebug>

#include <memory>

namespace {

// The main window covers the video when it hides more than this share of the call window.
constexpr double kCoveredShare = 0.7;
// The preview sits this far from the right and top edges of the available screen.
constexpr int kPreviewRightOffset = 210;
constexpr int kPreviewTopOffset = 50;

bool isVideo(CallNotificationWindow::Result request)
{
    return request == CallNotificationWindow::AcceptVideo;
}

} // namespace

CallManager::CallManager(ZinMainWindow *mainWindow) : QObject(mainWindow), m_mainWindow(mainWindow)
{
    // Before the first call scene loads.
    TolvioQuickItem::registerQmlTypes();
    qmlRegisterAnonymousType<TolvioController>("Brevant", 2);
    // Without a main window there is nothing to watch, and the application's state changes are not
    // followed either.
    if (!mainWindow)
        return;
    // The main window's activity reaches its widget as an activation change.
    mainWindow->installEventFilter(this);
    // Whatever may cover, uncover or deactivate the video leads to the same slot, which decides
    // about the preview from scratch.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &CallManager::onCallWindowActiveChanged);
    connect(mainWindow, &ZinMainWindow::moved, this, &CallManager::onCallWindowActiveChanged);
    connect(mainWindow, &ZinMainWindow::resized, this, &CallManager::onCallWindowActiveChanged);
}

CallManager::~CallManager()
{
    // The preview shows this flow's window; it must not outlive them.
    deletePreviewWindow();
    // At once: the call window has no parent, and no event loop may run after the flow ends.
    delete m_callWindow;
}

bool CallManager::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_mainWindow && event->type() == QEvent::ActivationChange)
        onCallWindowActiveChanged();
    // The filter only observes: the base class lets the event through, so the main window still
    // handles its own activation change.
    return QObject::eventFilter(watched, event);
}

void CallManager::setServerConnection(ServerConnection *connection)
{
    m_session = connection;
    m_httpApi = connection ? connection->httpApi() : nullptr;
    m_rosterModel = connection ? connection->roster() : nullptr;
    m_profileManager = connection ? connection->profiles() : nullptr;
    // Forgetting the controller makes the next connectController() fetch the one of the new
    // session. With a null connection it stays null, which the call actions test for.
    m_controller = nullptr;
}

CallWindow *CallManager::callWindow() const
{
    return m_callWindow;
}

QQuickView *CallManager::previewWindow() const
{
    return m_previewWindow;
}

bool CallManager::hasActiveCall() const
{
    const int state = activeCallState();
    // Relies on the order of the states: an active call lies strictly between the two markers.
    // Without a window the state is InvalidCallState and so not active. A new state has to be
    // placed on the proper side of GreaterThanTlvConnectedStates.
    return state > CallWindow::InvalidCallState && state < CallWindow::GreaterThanTlvConnectedStates;
}

int CallManager::activeCallState() const
{
    return m_callWindow ? m_callWindow->callState() : CallWindow::InvalidCallState;
}

QString CallManager::activeCallJid() const
{
    return m_callWindow ? m_callWindow->theirJid() : QString();
}

void CallManager::connectController()
{
    // Does nothing once a controller is held or while there is no session, so callers still have
    // to test m_controller afterwards.
    if (!m_session || m_controller)
        return;
    m_controller = m_session->tolvioController();
    // Queued, so that the handlers run from the event loop and not inside the controller's emit,
    // where replacing the window or disconnecting would happen in the middle of its work. Unique,
    // so that fetching the same controller again does not deliver each signal twice.
    const auto queued = static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection);
    TolvioController *controller = m_controller;
    connect(controller, &TolvioController::callPlaced, this, &CallManager::onCallPlaced, queued);
    connect(controller, &TolvioController::userEvent, this, &CallManager::onUserEvent, queued);
    connect(controller, &TolvioController::errorConnecting, this, &CallManager::showError, queued);
    connect(controller, &TolvioController::connectionLost, this, &CallManager::onTlvConnectionLost, queued);
    connect(controller, &TolvioController::localVideoStarted, this, &CallManager::onLocalVideoStarted, queued);
    connect(controller, &TolvioController::callInfo, this, &CallManager::onCallInfo, queued);
    connect(controller, &TolvioController::reconnect, this, &CallManager::onReconnect, queued);
}

void CallManager::placeCall(const QString &jid, CallNotificationWindow::Result request)
{
    connectController();
    if (refusesForActiveCall(jid))
        return;
    if (m_controller && m_profileManager)
        setupCallWindow(jid, isVideo(request), Step::Place);
}

bool CallManager::refusesForActiveCall(const QString &jid)
{
    // An active call implies a window, since activeCallState() reports InvalidCallState without
    // one; the dereferences below depend on that.
    if (!hasActiveCall())
        return false;
    if (m_callWindow->theirJid() == jid)
        m_callWindow->raise();
    else
        showMessage(tr("You must end your current call before you can start a new one."));
    // True in both cases, the raised window and the message: the caller has to stop, because going
    // on would replace the window of the running call.
    return true;
}

void CallManager::acceptCall(const QString &jid, CallNotificationWindow::Result result)
{
    connectController();
    if (!m_controller || !m_profileManager)
        return;
    // The ring said that answering ends the current call. Answering the peer of the call being
    // set up joins that peer's call instead: a hang-up would end it.
    if (hasActiveCall() && m_callWindow->theirJid() != jid)
        m_callWindow->hangUp();
    // Any window still present, also one for the same peer, is replaced in createCallWindow().
    setupCallWindow(jid, isVideo(result), Step::Accept);
}

void CallManager::rejectCall(const QString &jid)
{
    connectController();
    // Declining involves the controller alone, so a call window that is open for someone else
    // stays as it is.
    if (m_controller)
        m_controller->declineCall(jid);
}

void CallManager::joinGroupVideo(const QString &jid, CallNotificationWindow::Result request)
{
    connectController();
    if (refusesForActiveCall(jid))
        return;
    if (m_controller && m_profileManager)
        setupCallWindow(jid, isVideo(request), Step::Group);
}

void CallManager::setupCallWindow(const QString &jid, bool video, Step step)
{
    // Callers must have tested m_controller, which is used here without a check.
    TolvioController *controller = m_controller;
    const QPointer<CallManager> self = this;
    // The arguments are captured by value because the set-up may run long after this function has
    // returned; the guarded pointer covers a manager deleted in the meantime.
    auto setUp = [self, jid, video, step] {
        if (self)
            self->createCallWindow(jid, video, step);
    };
    if (controller->isReady()) {
        qDebug() << "tolvio already ready";
        setUp();
        return;
    }
    // The engine may become ready while the connection is made: then the set-up runs here.
    auto waiting = std::make_shared<QMetaObject::Connection>();
    *waiting = connect(
        controller, &TolvioController::nowReady, this,
        [waiting, setUp] {
            // Disconnects itself first, so that a later ready signal does not set up the same call
            // again. The handle is shared because the lambda is made before connect() returns the
            // connection.
            QObject::disconnect(*waiting);
            setUp();
        },
        Qt::QueuedConnection);
    if (controller->isReady()) {
        // The waiting connection has to go before the direct set-up, or the next ready signal
        // would replace the window and start the call a second time.
        disconnect(*waiting);
        setUp();
    }
}

void CallManager::createCallWindow(const QString &jid, bool video, Step step)
{
    if (m_profileManager && m_controller) {
        // The old window goes before the new one is made, so there is one call window at a time.
        // The publish connections and the shared screens belong to that window's call and are
        // forgotten with it.
        delete m_callWindow;
        m_publishing.clear();
        m_sharedScreens.clear();
        m_callWindow = new CallWindow(m_controller, m_profileManager->myProfile().photo(), video);
        m_callWindow->setHttpApi(m_httpApi);
        qDebug() << "callwindow show local" << video << m_callWindow->showLocalVideo() << m_callWindow->webcamEnabled();
        connectCallWindow();
        if (video)
            m_controller->refLocalVideo(true);
    }
    if (!m_callWindow)
        return;
    m_callWindow->setTheirJid(jid);
    // Shows what requestProfile() returns at once; profiles retrieved later arrive through the
    // connection made in connectCallWindow().
    if (m_profileManager)
        m_callWindow->setProfile(m_profileManager->requestProfile(jid));
    m_callWindow->setWebcamEnabled(video);
    m_callWindow->setShowLocalVideo(video);
    m_callWindow->show();
    // Comes last because a step may change the state, and the handlers of that change read the
    // window's peer, scope and connections.
    runStep(jid, video, step);
}

void CallManager::connectCallWindow()
{
    // Needed for each new window: every connection below has the window as sender or receiver, so
    // all of them vanish when it is deleted.
    CallWindow *window = m_callWindow;
    connect(m_profileManager, &ProfileManager::profileRetrieved, window, &CallWindow::setProfile);
    connect(window, &CallWindow::openSettings, this, &CallManager::openSettings);
    connect(window, &CallWindow::callBack, this, &CallManager::callBack);
    // The peer hears of a hang-up also before the call has its scope.
    connect(window, &CallWindow::sendHangUp, m_controller, &TolvioController::sendHangupStanza);
    connect(m_controller, &TolvioController::screenResults, window, &CallWindow::onScreenResults);
    connect(m_controller, &TolvioController::speechActivity, window, &CallWindow::onSpeechActivity);
    connect(window, &CallWindow::stateChanged, this, &CallManager::onCallWindowStateChanged);
    // By then m_callWindow reads as null, which counts as no call, so deleting a window in
    // mid-call still announces that the call is over.
    connect(window, &QObject::destroyed, this, &CallManager::onCallWindowStateChanged);
    connect(window, &QWindow::activeChanged, this, &CallManager::onCallWindowActiveChanged, Qt::UniqueConnection);
    connect(window, &QWindow::heightChanged, this, &CallManager::onCallWindowActiveChanged);
    connect(window, &QWindow::widthChanged, this, &CallManager::onCallWindowActiveChanged);
    connect(window, &QWindow::xChanged, this, &CallManager::onCallWindowActiveChanged);
    connect(window, &QWindow::yChanged, this, &CallManager::onCallWindowActiveChanged);
    // A second receiver of stateChanged: the first tells the rest of the program about the call,
    // this one decides about the preview.
    connect(window, &CallWindow::stateChanged, this, &CallManager::onCallWindowActiveChanged);
    connect(window, &CallWindow::personVideoSinkChanged, this, &CallManager::onCallWindowActiveChanged);
    connect(window, &CallWindow::remoteVideoSinksChanged, this, &CallManager::onCallWindowActiveChanged);
}

void CallManager::runStep(const QString &jid, bool video, Step step)
{
    // The window has to be in an active state when the controller's queued answers arrive:
    // otherwise onCallInfo() ignores them and onCallPlaced() leaves the scope again.
    switch (step) {
    case Step::Place:
        m_callWindow->setState(CallWindow::Calling);
        m_controller->placeCall(jid, video);
        m_callWindow->setGroupCall(false);
        break;
    case Step::Accept:
        m_controller->acceptCall(jid, video);
        m_callWindow->setGroupCall(false);
        m_callWindow->setAnswered(true);
        break;
    case Step::Group:
        // Joining a room requests its call information instead of placing a call to a peer. The
        // window waits in ForeverAlone until onUserEvent() hears of a participant's stream and
        // moves it to InCall.
        m_controller->requestCallInfo(jid, video);
        m_callWindow->setGroupCall(true);
        m_callWindow->setState(CallWindow::ForeverAlone);
        break;
    }
}

void CallManager::onCallInfo(const QString &jid, const QString &scope)
{
    qDebug() << "call info" << jid << scope;
    // Credentials of a call that ended while they were on the way: the engine joins the scope
    // all the same and is sent away once it is in (onCallPlaced).
    if (!hasActiveCall() || !m_controller)
        return;
    // The scope ties the window to the engine's call: onCallPlaced() and onReconnect() compare
    // against it, and the speech signals are started and stopped by it.
    m_callWindow->setScope(scope);
    // Connected once the scope is known. Unique, because calling back can bring call information
    // to the same window again, and one callOver must not disconnect twice.
    connect(m_callWindow, &CallWindow::callOver, m_controller, &TolvioController::disconnectCall, Qt::UniqueConnection);
}

void CallManager::onCallPlaced(const QString &jid, const QString &scope)
{
    qDebug() << "call placed" << jid << scope;
    if (!hasActiveCall()) {
        // Nobody is in this call any more: the engine must not stay, publishing the microphone.
        // A window that knew the scope has left it already.
        if (m_controller && (!m_callWindow || m_callWindow->scope() != scope))
            m_controller->disconnectCall(scope, jid);
        return;
    }
    // A call back connects anew: its requests go to the new scope, once each.
    for (const QMetaObject::Connection &connection : qAsConst(m_publishing))
        disconnect(connection);
    // The lambdas below keep the scope by value and the controller by a guarded pointer, so a
    // request made after the controller is gone does nothing.
    const QPointer<TolvioController> controller = m_controller;
    // The handles are kept because a connection to a lambda cannot be found again by its slot.
    // Without them the requests of an earlier scope could not be disconnected.
    m_publishing = {
        connect(m_callWindow, &CallWindow::publish, this,
                [controller, scope](TolvioController::Media media) {
                    if (controller)
                        controller->publish(scope, media);
                }),
        connect(m_callWindow, &CallWindow::unpublish, this,
                [controller, scope](TolvioController::Media media) {
                    if (controller)
                        controller->unpublish(scope, media);
                }),
        connect(m_callWindow, &CallWindow::publishWindow, this, [controller, scope](const QString &windowId) {
            if (controller)
                controller->publishScreen(scope, windowId);
        }),
    };
}

void CallManager::onUserEvent(const QString &scope, const QString &sinkId, const QString &jid, bool audio, bool video,
                              bool screen, TolvioController::Media type)
{
    qDebug() << "user event" << scope << sinkId << jid << audio << video << screen << type;
    // Sinks and microphone marks are updated before the tests below, so streams that go away are
    // also removed from a window whose call has ended.
    onMediaEvent(scope, sinkId, jid, audio, video, screen, type);
    if (!m_callWindow)
        return;
    // The engine still tells of the peer's streams as they go after the call ended: an ended
    // call stays ended.
    if (!hasActiveCall()) {
        qDebug() << "call over, staying" << m_callWindow->state();
        return;
    }
    const QString from = m_callWindow->state();
    // One stream of any kind is enough. A peer whose event carries three times false moves a
    // one-to-one call from InCall to TheyDisconnectOngoing; if the call is still active when an
    // event with audio follows, it returns to InCall.
    if (audio || video || screen) {
        qDebug() << "going from" << from << "to in-call";
        m_callWindow->setState(CallWindow::InCall);
        return;
    }
    qDebug() << "going from" << from << "to disconnectongoing";
    // The peer of a running one-to-one call publishes nothing any more: it may come back. In a
    // room, others stay; a call that has not started keeps its state.
    if (!m_callWindow->isGroupCall() && m_callWindow->callState() == CallWindow::InCall)
        m_callWindow->setState(CallWindow::TheyDisconnectOngoing);
}

void CallManager::onMediaEvent(const QString &scope, const QString &sinkId, const QString &jid, bool audio, bool video,
                               bool screen, TolvioController::Media media)
{
    if (!m_controller || !m_callWindow)
        return;
    qDebug() << "media event" << scope << sinkId << jid << audio << video << screen << media;
    // Only an event about the webcam may add or remove a webcam picture. Without a roster the
    // participant is added with an empty name.
    if (media == TolvioController::WebcamStream) {
        if (video)
            m_callWindow->addRemoteVideoSink(jid, sinkId, m_rosterModel ? RosterModel::nameForJid(jid) : QString());
        else
            m_callWindow->removeRemoteVideoSink(jid);
    }
    // Every event tells all of the participant's streams: any of them may end a screen, also
    // the one of a participant who leaves.
    if (media == TolvioController::ScreenStream || !screen)
        updateSharedScreen(jid, media == TolvioController::ScreenStream && screen ? sinkId : QString());
    // In a room each participant's event tells of that participant's microphone alone.
    if (m_callWindow->isGroupCall())
        m_callWindow->setPersonMicEnabled(jid, audio);
    else
        m_callWindow->setTheirMicEnabled(audio);
}

// Replaces the participant's entry, or only removes it when the sink is empty, and shows the last
// entry, which is the most recent share. With A and then B sharing, B is shown; when B stops, the
// list is down to A, whose screen returns. An empty list clears the sink.
void CallManager::updateSharedScreen(const QString &jid, const QString &sinkId)
{
    // In a room several may share at once: another's screen stays when one stops.
    for (int i = 0; i < m_sharedScreens.size(); ++i) {
        if (m_sharedScreens.at(i).first == jid) {
            m_sharedScreens.removeAt(i);
            // One removal is enough: an entry is appended only after the participant's earlier one
            // has been taken out, so each has at most one.
            break;
        }
    }
    if (!sinkId.isEmpty())
        m_sharedScreens.append({jid, sinkId});
    m_callWindow->setScreenShareVideoSink(m_sharedScreens.isEmpty() ? QString() : m_sharedScreens.last().second);
}

void CallManager::onLocalVideoStarted(const QString &sinkId)
{
    qDebug() << "local video started zxcv" << sinkId;
    if (m_callWindow)
        m_callWindow->setLocalVideoSink(sinkId);
}

void CallManager::onReconnect(const QString &scope)
{
    // The scope has to match, so that the reconnect of an earlier call does not publish the webcam
    // there, and a webcam that is switched off stays off.
    if (m_callWindow && m_controller && m_callWindow->scope() == scope && m_callWindow->webcamEnabled())
        m_controller->publish(scope, TolvioController::WebcamStream);
}

void CallManager::onTlvConnectionLost()
{
    // Only a running call passes to the reconnecting state; one that is being set up or already
    // over keeps the state it shows.
    if (m_callWindow && m_callWindow->callState() == CallWindow::InCall)
        m_callWindow->setState(CallWindow::MeDisconnectOngoing);
}

void CallManager::showError(const QString &errorString)
{
    qDebug() << "error connecting" << errorString;
    // An error can arrive when no call window exists; a message box then shows it instead.
    if (!m_callWindow) {
        showMessage(errorString);
        return;
    }
    // The window says why the call failed and leaves the scope.
    m_callWindow->setCallError(errorString);
    m_callWindow->setState(CallWindow::DisplayCallError);
}

void CallManager::theyHungUp(const QString &jid)
{
    qDebug() << "they hung up" << jid << "no window:" << !m_callWindow;
    if (isPeersCall(jid))
        m_callWindow->setState(CallWindow::TheyHungUp);
}

void CallManager::theyDeclined(const QString &jid)
{
    qDebug() << "they declined" << jid << "no window:" << !m_callWindow;
    if (isPeersCall(jid))
        m_callWindow->setState(CallWindow::TheyDidNotPickUp);
}

bool CallManager::isPeersCall(const QString &jid) const
{
    // A room's video has no one peer who could end it, and an ended call keeps saying how it
    // ended.
    return hasActiveCall() && !m_callWindow->isGroupCall() && m_callWindow->theirJid() == jid;
}

void CallManager::callError(const QString &jid, const QString &errorText)
{
    // Unlike showError(), this error names its peer: it is dropped when the window belongs to
    // someone else.
    if (!m_callWindow || m_callWindow->theirJid() != jid)
        return;
    m_callWindow->setState(CallWindow::DisplayCallError);
    m_callWindow->setCallError(errorText);
}

void CallManager::callBack()
{
    connectController();
    if (!m_controller || !m_callWindow)
        return;
    // Calls again from the existing window, keeping its connections and the webcam choice as it is
    // now. Going through placeCall() would delete this window and build another. onCallPlaced()
    // later directs the publish requests to the new scope.
    m_callWindow->setState(CallWindow::Calling);
    m_controller->placeCall(m_callWindow->theirJid(), m_callWindow->webcamEnabled());
}

void CallManager::onCallWindowStateChanged()
{
    const bool active = hasActiveCall();
    qDebug() << "call window state" << activeCallState() << "active" << active;
    // m_activeCall holds the value announced last, so a change between two active states, or
    // between two ended ones, emits nothing.
    if (active != m_activeCall) {
        m_activeCall = active;
        emit activeCallChanged(active);
    }
    if (!m_callWindow || !m_controller)
        return;
    if (m_callWindow->callState() == CallWindow::MeDisconnected) {
        // The window gives up on the scope: an engine that reconnects later would publish the
        // microphone again in a call the window shows as over. The peer sees the disconnection
        // on its own; a hang-up would tell it this side ended the call.
        m_controller->disconnectCall(m_callWindow->scope(), m_callWindow->theirJid());
    }
    // Speech signals are used in rooms only, and only after onCallInfo() has given the window its
    // scope.
    if (!m_callWindow->isGroupCall() || m_callWindow->scope().isEmpty())
        return;
    if (active)
        m_controller->startSpeechSignals(m_callWindow->scope());
    else
        m_controller->stopSpeechSignals(m_callWindow->scope());
}

bool CallManager::mainWindowCoversVideo() const
{
    if (!m_mainWindow || !m_callWindow)
        return false;
    const QRect mainGeometry = m_mainWindow->window()->geometry();
    const QRect callGeometry = m_callWindow->geometry();
    const QRect overlap = mainGeometry.intersected(callGeometry);
    const qint64 callArea = qint64(callGeometry.width()) * callGeometry.height();
    const qint64 overlapArea = qint64(overlap.width()) * overlap.height();
    // A call window without area counts as uncovered, which also avoids the division by zero. For
    // one of 800 x 600, an overlap of 600 x 600 gives 360000 / 480000 = 0.75 and covers it; 500 x
    // 600 gives 0.625 and does not.
    const double share = callArea > 0 ? double(overlapArea) / double(callArea) : 0.0;
    const bool covers = overlap.width() >= 1 && overlap.height() >= 1 && share > kCoveredShare;
    qDebug() << "main window" << mainGeometry << "call window" << callGeometry << "overlap" << overlap << "areas"
             << overlapArea << callArea << "share" << share << "covers" << covers;
    return covers;
}

void CallManager::onCallWindowActiveChanged()
{
    if (!m_callWindow) {
        deletePreviewWindow();
        return;
    }
    // The preview is for a user who cannot see the video: the call window is inactive, and the
    // main window is either inactive too or lies over most of it. Working in a main window beside
    // the call window shows none. There must also be a remote picture to show.
    bool show = false;
    if (!m_callWindow->isActive() && m_callWindow->callState() < CallWindow::GreaterThanTlvConnectedStates) {
        const QWindow *mainHandle = m_mainWindow ? m_mainWindow->window()->windowHandle() : nullptr;
        if (!mainHandle || !mainHandle->isActive() || mainWindowCoversVideo())
            show = !m_callWindow->remoteVideoSinks().isEmpty();
    }
    if (show) {
        showPreviewWindow();
        return;
    }
    if (m_previewWindow)
        qDebug() << "hide preview window";
    deletePreviewWindow();
}

void CallManager::showPreviewWindow()
{
    // Moves and resizes come here repeatedly; a preview already shown is kept and not rebuilt.
    if (m_previewWindow)
        return;
    qDebug() << "show preview screen";
    auto *preview = new QQuickView();
    m_previewWindow = preview;
    // The alpha channel has to be requested before the native window is created, or the
    // transparent background would have no effect.
    QSurfaceFormat format = preview->format();
    format.setAlphaBufferSize(8);
    preview->setFormat(format);
    preview->setClearBeforeRendering(false);
    preview->setColor(Qt::transparent);
    // The names have to be in the context before setSource(), because the scene's bindings look
    // them up while it loads.
    QQmlContext *context = preview->rootContext();
    context->setContextProperty(QStringLiteral("CallWindow"), m_callWindow.data());
    context->setContextProperty(QStringLiteral("Tolvio"), m_controller.data());
    context->setContextProperty(QStringLiteral("Window"), preview);
    context->setContextProperty(QStringLiteral("CallManager"), this);
    context->setContextProperty(QStringLiteral("ZinTextHelper"), ZinTextHelper::instance());
    preview->setSource(QUrl(QStringLiteral("qrc:/qml/PreviewWindow.qml")));
    preview->setResizeMode(QQuickView::SizeViewToRootObject);
    // Keeps the preview on top, without a frame and without focus. Taking focus would change which
    // window is active, and that is what the preview's own visibility depends on.
    preview->setFlags(Qt::ToolTip | Qt::BypassWindowManagerHint | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                      | Qt::WindowDoesNotAcceptFocus);
    const QRect available = preview->screen()->availableGeometry();
    // left() and top() matter because a screen need not start at the origin: one that begins at x
    // = 1920 and is 1280 wide puts the preview at 1920 + 1280 - 210 = 2990.
    preview->setPosition(available.left() + available.width() - kPreviewRightOffset, available.top() + kPreviewTopOffset);
    // The root is null when the scene could not be loaded. Equal minimum and maximum sizes fix the
    // window to the scene's size.
    if (QQuickItem *root = preview->rootObject()) {
        const QSize size(int(root->width()), int(root->height()));
        preview->setMinimumSize(size);
        preview->setMaximumSize(size);
    }
    preview->show();
}

void CallManager::deletePreviewWindow()
{
    // Deleting a null pointer is harmless, so callers need no test. Nothing is reset here:
    // showPreviewWindow() relies on the pointer reading null after the deletion.
    delete m_previewWindow;
}

QPointF CallManager::mapPreviewWindowToGlobal(const QPointF &pos)
{
    if (!m_previewWindow)
        return QPointF(0, 0);
    // toPoint() rounds, so the mapped position is in whole pixels.
    return m_previewWindow->mapToGlobal(pos.toPoint());
}

void CallManager::showMessage(const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, m_mainWindow);
    // The box is shown without an event loop of its own, so this function returns at once and
    // cannot delete it. It goes when closed or after a button click; both use deferred deletion,
    // so having both happen is harmless.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    connect(box, &QMessageBox::buttonClicked, box, &QObject::deleteLater);
    box->show();
}
