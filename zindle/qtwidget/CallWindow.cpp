/*
 * Runs one call's window: a QML scene that reads the window's properties and reacts to its
 * signals, with a state machine behind it. State changes pass through setState, which starts or
 * drops the one timer and handles sounds, camera, screen sharing and end-of-call signals for the
 * state entered. The window doesn't talk to the peer or publish media itself; it emits signals
 * such as sendHangUp, publish and callOver, while camera references, screen queries and ratings go
 * directly to the controller or HTTP API. Participants are kept in a list of maps keyed by JID,
 * and speech levels decide which of them has the focus.
 */
#include "zindle/qtwidget/CallWindow.h"

#include "zindle/canberra/SoundNotification.h"
#include "zindle/common/ProfileImageProvider.h"
#include "zindle/common/ScreenShareImageProvider.h"
#include "zindle/common/TolvioQuickItem.h"
#include "zindle/common/Utils.h"
#include "zindle/common/ZinHttpApi.h"
#include "zindle/common/ZinTextHelper.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMetaEnum>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QTimer>
#include <QtDebug>
#include <QtQml>

#include <mutex>

namespace {

const char kGeometryKey[] = "videoWindowGeometry";
// Screen sources are pictured this wide.
constexpr int kScreenPictureWidth = 300;

// The enumerator's own name is the text that state() and stateChanged carry, so renaming an
// enumerator changes what their readers compare against. A value without an enumerator gives an
// empty string.
QString stateKey(CallWindow::CallState state)
{
    return QString::fromLatin1(QMetaEnum::fromType<CallWindow::CallState>().valueToKey(state));
}

// QSettings can be neither copied nor moved; returning it by value works because the object is
// built directly in the caller. The names are read at each call, so the application must have set
// them before the first window is made, or saved geometry is looked up elsewhere.
QSettings windowSettings()
{
    return QSettings(QCoreApplication::organizationName(), QCoreApplication::applicationName());
}

// Profiles share one record between copies, and the profile manager fills in a photo on that
// record as it arrives: the window keeps values of its own, so that it sees what changed.
Profile snapshotOf(const Profile &profile)
{
    Profile snapshot;
    snapshot.setJid(profile.jid());
    snapshot.setName(profile.name());
    snapshot.setEmail(profile.email());
    snapshot.setTitle(profile.title());
    snapshot.setPhoto(profile.photo());
    snapshot.setPhotoUrl(profile.photoUrl());
    return snapshot;
}

// The scene's video items, and the controller they are handed as "Tolvio".
void registerQmlTypes()
{
    // QML type registration holds for the whole process, while a window is made for call after
    // call.
    static std::once_flag registered;
    std::call_once(registered, [] {
        TolvioQuickItem::registerQmlTypes();
        qmlRegisterAnonymousType<TolvioController>("Brevant", 2);
    });
}

} // namespace

// Takes the default Timing; the other constructor lets the state timeout and the focus clock be
// chosen.
CallWindow::CallWindow(TolvioController *controller, const QImage &ownPicture, bool video)
    : CallWindow(controller, ownPicture, video, Timing())
{
}

// For a video call the camera reference counts as held from the start (m_holdsLocalVideo), so
// enableLocalVideo doesn't take a second one, yet releaseLocalVideo still gives one back. As
// m_showLocalVideo and m_webcamEnabled start out equal, entering Calling here doesn't publish the
// webcam either.
CallWindow::CallWindow(TolvioController *controller, const QImage &ownPicture, bool video, const Timing &timing)
    : m_stateTimeout(timing.stateTimeout), m_windowSize(size()), m_webcamEnabled(video), m_showLocalVideo(video),
      m_holdsLocalVideo(video), m_controller(controller), m_ownPicture(ownPicture),
      m_screenSources(new ScreenShareImageProvider), m_focus(timing.focusClock)
{
    registerQmlTypes();
    setTitle(tr("Zindle"));
    setMinimumSize(QSize(380, 280));
    restoreGeometry();
    // The context properties and image providers have to be in place before setSource, since the
    // scene's bindings are evaluated as it loads.
    rootContext()->setContextProperty(QStringLiteral("CallWindow"), this);
    rootContext()->setContextProperty(QStringLiteral("Tolvio"), controller);
    rootContext()->setContextProperty(QStringLiteral("ZinTextHelper"), ZinTextHelper::instance());
    engine()->addImageProvider(QStringLiteral("profileimage"),
                               new ProfileImageProvider([this] { return m_ownPicture; },
                                                        [this] { return m_theirProfile.photo(); }));
    // The engine owns its providers.
    engine()->addImageProvider(QStringLiteral("screens"), m_screenSources);
    setResizeMode(QQuickView::SizeRootObjectToView);
    setSource(QUrl(QStringLiteral("qrc:/qml/CallWindow.qml")));
    // Comes after setSource so that the scene hears stateChanged. Nobody outside can be connected
    // yet, so a creator has to read the first state instead of waiting for the signal.
    setState(Calling);
}

CallWindow::~CallWindow()
{
    // The scene goes first, while its bindings may still read this window.
    setSource(QUrl());
    QSettings settings = windowSettings();
    settings.setValue(QLatin1String(kGeometryKey), geometry());
    // The states that end a call have already emitted callOver on entry; this covers a window
    // destroyed while its call is still on.
    if (m_state < GreaterThanTlvConnectedStates)
        emit callOver(m_scope, m_theirJid);
    releaseLocalVideo();
    SoundNotification::instance()->stopSounds();
    qDebug() << "call window destroyed in state" << state() << "with" << m_theirJid;
}

void CallWindow::restoreGeometry()
{
    const QSettings settings = windowSettings();
    // Without a saved record, as on a first run, the window opens at 800 by 600.
    if (settings.contains(QLatin1String(kGeometryKey))) {
        qDebug() << "restoring geometry" << QCoreApplication::applicationName()
                 << QCoreApplication::organizationName();
        setGeometry(settings.value(QLatin1String(kGeometryKey)).toRect());
    } else {
        qDebug() << "not restoring, resizing";
        resize(800, 600);
    }
}

QString CallWindow::state() const
{
    return stateKey(m_state);
}

// Entering the current state again does nothing, so its steps and signals don't repeat. On a real
// change m_state is set and the answered flag cleared before stateChanged goes out, and the
// sounds, timers and media steps follow after it. Whoever marks a call as answered must therefore
// do so after the state change, not before.
void CallWindow::setState(CallState state)
{
    if (state == m_state)
        return;
    qDebug() << "Emitting state" << stateKey(state) << int(state) << "from" << stateKey(m_state) << int(m_state);
    m_state = state;
    setAnswered(false);
    emit stateChanged(stateKey(state));
    SoundNotification *sounds = SoundNotification::instance();
    switch (state) {
    case Calling:
        // Unless another state is entered before m_stateTimeout runs out, the call becomes
        // TheyDidNotPickUp, which also sends the peer a hang-up.
        startStateTimer(TheyDidNotPickUp);
        ringOutUnlessAnswered();
        setRatedThisCall(false);
        showLocalVideoIfEnabled();
        break;
    case ForeverAlone:
        setRatedThisCall(false);
        showLocalVideoIfEnabled();
        sounds->stopSounds();
        disableLocalVideo();
        deleteStateTimer();
        break;
    case InCall:
        setRatedThisCall(false);
        // Also stops the countdown of a disconnect: a call that gets back from
        // TheyDisconnectOngoing to InCall in time does not go on to TheyDisconnected.
        deleteStateTimer();
        sounds->stopSounds();
        showLocalVideoIfEnabled();
        break;
    case TheyDisconnectOngoing:
        startStateTimer(TheyDisconnected);
        sounds->stopSounds();
        break;
    case MeDisconnectOngoing:
        startStateTimer(MeDisconnected);
        sounds->stopSounds();
        // Only the shared screen is withdrawn here; the camera stays until a state that ends the
        // call.
        stopSharing();
        break;
    // In these three states the peer is sent a hang-up. TheyHungUp and DisplayCallError share the
    // rest of the clean-up but send none.
    case TheyDidNotPickUp:
    case TheyDisconnected:
    case MeHungUp:
        emit sendHangUp(m_theirJid);
        Q_FALLTHROUGH();
    case TheyHungUp:
    case DisplayCallError:
        // The screen and camera are withdrawn while the engine is still in the scope: it refuses
        // requests for a scope it has left.
        stopSharing();
        disableLocalVideo();
        emit callOver(m_scope, m_theirJid);
        sounds->stopSounds();
        removeAllPeople();
        deleteStateTimer();
        break;
    case InvalidCallState:
    case GreaterThanTlvConnectedStates:
    case MeDisconnected:
    case ExtraInformationRequested:
        break;
    }
}

// At most one state timer exists, so starting one cancels the change that was pending.
void CallWindow::startStateTimer(CallState target)
{
    deleteStateTimer();
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(m_stateTimeout);
    connect(timer, &QTimer::timeout, this, [this, target] {
        setState(target);
        // Needed for MeDisconnected, whose entry leaves the timer alone; for the other targets
        // setState has already removed it and this does nothing. A target that started a timer of
        // its own would lose it here.
        deleteStateTimer();
    });
    m_stateTimer = timer;
    timer->start();
}

void CallWindow::deleteStateTimer()
{
    if (!m_stateTimer)
        return;
    // Also called from the timer's own timeout.
    m_stateTimer->stop();
    // Deleting the timer at once would destroy it while it is still emitting timeout.
    m_stateTimer->deleteLater();
    m_stateTimer = nullptr;
}

void CallWindow::setTheirJid(const QString &jid)
{
    if (jid == m_theirJid)
        return;
    // Moving to another peer during a call ends the old one first. Both signals must carry the old
    // JID, and callOver the old scope, so they go out before either is replaced.
    if (!m_theirJid.isEmpty() && m_state < GreaterThanTlvConnectedStates) {
        emit callOver(m_scope, m_theirJid);
        emit sendHangUp(m_theirJid);
        m_scope.clear();
    }
    m_theirJid = jid;
}

// Call it after setTheirJid, which clears the scope when it ends a running call.
void CallWindow::setScope(const QString &scope)
{
    m_scope = scope;
}

void CallWindow::setHttpApi(ZinHttpApi *httpApi)
{
    m_httpApi = httpApi;
}

void CallWindow::setGroupCall(bool groupCall)
{
    if (groupCall == m_groupCall)
        return;
    m_groupCall = groupCall;
    emit groupCallChanged();
}

void CallWindow::setLocalVideoSink(const QString &sinkId)
{
    qDebug() << "local video sink" << sinkId << "was" << m_localVideoSink;
    if (sinkId != m_localVideoSink) {
        m_localVideoSink = sinkId;
        emit localVideoSinkChanged(sinkId);
    }
    // Emitted on every call, even for an unchanged sink, whereas localVideoSinkChanged reports
    // only a different one.
    emit startLocalVideo();
}

void CallWindow::setScreenShareVideoSink(const QString &sinkId)
{
    if (sinkId == m_screenShareVideoSink)
        return;
    m_screenShareVideoSink = sinkId;
    emit screenShareVideoSinkChanged(sinkId);
}

void CallWindow::setShowLocalVideo(bool show)
{
    if (show == m_showLocalVideo)
        return;
    m_showLocalVideo = show;
    emit showLocalVideoChanged(show);
}

void CallWindow::setWebcamEnabled(bool enabled)
{
    if (enabled == m_webcamEnabled)
        return;
    m_webcamEnabled = enabled;
    emit webcamEnabledChanged(enabled);
}

void CallWindow::setTheirMicEnabled(bool enabled)
{
    if (enabled == m_theirMicEnabled)
        return;
    m_theirMicEnabled = enabled;
    emit theirMicEnabledChanged(enabled);
}

// The check is queued, so it runs once control is back in the event loop. A creator that calls
// setAnswered(true) straight after constructing the window thus keeps it from ringing, although
// the constructor has already entered Calling.
void CallWindow::ringOutUnlessAnswered()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_state == Calling && !m_answered)
                SoundNotification::instance()->playOutgoingCall();
        },
        Qt::QueuedConnection);
}

void CallWindow::setAnswered(bool answered)
{
    if (answered == m_answered)
        return;
    m_answered = answered;
    emit answeredChanged();
}

void CallWindow::setPersonMicEnabled(const QString &jid, bool enabled)
{
    if (enabled == personMicEnabled(jid))
        return;
    // Only muted people are recorded, so someone never mentioned counts as having the microphone
    // on.
    if (enabled)
        m_mutedPeople.remove(jid);
    else
        m_mutedPeople.insert(jid);
    emit personMicEnabledChanged(jid, enabled);
}

QUrl CallWindow::theirProfileImage() const
{
    const QImage photo = m_theirProfile.photo();
    if (photo.isNull())
        return QUrl();
    return QUrl(QStringLiteral("image://profileimage/") + QString::number(photo.cacheKey(), 36));
}

void CallWindow::setCallError(const QString &error)
{
    if (error == m_callError)
        return;
    m_callError = error;
    emit callErrorChanged();
}

void CallWindow::setRatedThisCall(bool rated)
{
    if (rated == m_ratedThisCall)
        return;
    m_ratedThisCall = rated;
    emit ratedThisCallChanged();
}

void CallWindow::enableLocalVideo()
{
    setShowLocalVideo(true);
    // The flag keeps this window to one reference however often the camera is enabled; the publish
    // request below goes out each time.
    if (m_controller && !m_holdsLocalVideo) {
        m_controller->refLocalVideo(true);
        m_holdsLocalVideo = true;
    }
    emit publish(TolvioController::WebcamStream);
}

void CallWindow::disableLocalVideo()
{
    setShowLocalVideo(false);
    emit unpublish(TolvioController::WebcamStream);
    // Has to precede clearing the sink, because the reference is given back by the sink's id.
    releaseLocalVideo();
    setLocalVideoSink(QString());
}

// Without a sink yet the controller drops the reference whose start is still to come.
void CallWindow::releaseLocalVideo()
{
    // Clearing the flag afterwards makes a second release harmless, such as the destructor's after
    // disableLocalVideo.
    if (m_controller && m_holdsLocalVideo)
        m_controller->derefLocalVideo(m_localVideoSink);
    m_holdsLocalVideo = false;
}

// m_webcamEnabled is the user's choice, m_showLocalVideo whether the picture is on now.
// ForeverAlone turns off only the latter, so a later InCall switches the camera back on; after
// toggleWebcam has turned it off both are false and it stays off.
void CallWindow::showLocalVideoIfEnabled()
{
    if (!m_showLocalVideo && m_webcamEnabled)
        enableLocalVideo();
}

void CallWindow::toggleWebcam()
{
    if (m_webcamEnabled) {
        m_webcamEnabled = false;
        disableLocalVideo();
    } else {
        m_webcamEnabled = true;
        enableLocalVideo();
    }
    emit webcamEnabledChanged(m_webcamEnabled);
}

void CallWindow::toggleMic()
{
    if (m_micEnabled) {
        m_micEnabled = false;
        emit unpublish(TolvioController::MicStream);
    } else {
        m_micEnabled = true;
        emit publish(TolvioController::MicStream);
    }
    emit micEnabledChanged();
}

// Keeps one entry per JID. A known person is updated in place, so the order of the list holds: a
// new name alone emits just remoteVideoSinksChanged, a new sink personVideoSinkChanged as well,
// and identical data nothing. A new person is appended, and takes the focus if nobody has it.
void CallWindow::addRemoteVideoSink(const QString &jid, const QString &sinkId, const QString &name)
{
    const QVariantMap person{{QStringLiteral("jid"), jid}, {QStringLiteral("sinkId"), sinkId},
                             {QStringLiteral("name"), name}};
    for (QVariant &entry : m_remoteVideoSinks) {
        const QVariantMap known = entry.toMap();
        if (known.value(QStringLiteral("jid")).toString() != jid)
            continue;
        if (known != person) {
            entry = person;
            if (known.value(QStringLiteral("sinkId")).toString() != sinkId)
                emit personVideoSinkChanged(jid, sinkId);
            emit remoteVideoSinksChanged();
        }
        return;
    }
    m_remoteVideoSinks.append(person);
    emit addPerson(person);
    emit remoteVideoSinksChanged();
    if (focusedJid().isEmpty())
        setFocusedJid(jid);
}

void CallWindow::removeRemoteVideoSink(const QString &jid)
{
    for (int i = 0; i < m_remoteVideoSinks.size(); ++i) {
        if (m_remoteVideoSinks.at(i).toMap().value(QStringLiteral("jid")).toString() == jid) {
            m_remoteVideoSinks.removeAt(i);
            break;
        }
    }
    emit removePerson(jid);
    emit remoteVideoSinksChanged();
    m_focus.forget(jid);
    // Whoever the focus leaves with passes it on at once: the loudest, or else the first one left.
    const bool released = m_focus.release(jid);
    updateFocusedJid(m_focus.averages());
    // With people left but no loudest one found, the first in the list takes the focus. With
    // nobody left, neither call above reports a change, so the now empty focus is announced
    // separately.
    if (focusedJid().isEmpty() && !m_remoteVideoSinks.isEmpty())
        setFocusedJid(m_remoteVideoSinks.first().toMap().value(QStringLiteral("jid")).toString());
    else if (released && focusedJid().isEmpty())
        emit focusedJidChanged();
    qDebug() << "removed" << jid << "remaining" << m_remoteVideoSinks;
    // Only a call still on is left alone: the engine tells of the others leaving after this
    // user's call has ended too.
    if (m_remoteVideoSinks.isEmpty() && m_groupCall && m_state < GreaterThanTlvConnectedStates)
        setState(ForeverAlone);
}

void CallWindow::removeAllPeople()
{
    // Each person leaves the list before removePerson is emitted, so a handler that reads the list
    // no longer finds them.
    while (!m_remoteVideoSinks.isEmpty())
        emit removePerson(m_remoteVideoSinks.takeFirst().toMap().value(QStringLiteral("jid")).toString());
    emit remoteVideoSinksChanged();
}

QString CallWindow::nameForJid(const QString &jid) const
{
    for (const QVariant &entry : m_remoteVideoSinks) {
        const QVariantMap person = entry.toMap();
        if (person.value(QStringLiteral("jid")).toString() == jid)
            return person.value(QStringLiteral("name")).toString();
    }
    return QString();
}

// Only the levels move the focus; the list of active speakers is not used.
void CallWindow::onSpeechActivity(const QStringList &activeSpeakers, const QMap<QString, int> &speechLevels)
{
    Q_UNUSED(activeSpeakers)
    updateFocusedJid(m_focus.addLevels(speechLevels));
}

void CallWindow::updateFocusedJid(const QMap<QString, float> &averages)
{
    for (auto entry = averages.cbegin(); entry != averages.cend(); ++entry)
        qDebug() << "speech of" << nameForJid(entry.key()) << entry.value();
    if (m_focus.focusLoudest(averages))
        emit focusedJidChanged();
}

void CallWindow::setFocusedJid(const QString &jid)
{
    if (m_focus.focus(jid))
        emit focusedJidChanged();
}

void CallWindow::setProfile(const Profile &profile)
{
    qDebug() << "profile of" << profile.jid() << "for the call with" << m_theirJid;
    // A profile counts only if it belongs to the current peer, so setTheirJid has to come before
    // it.
    if (profile.jid() != m_theirJid || profile == m_theirProfile)
        return;
    // The old values are kept for comparison because m_theirProfile must already be replaced when
    // the signals go out: their handlers read the name and picture back from the window.
    const Profile old = m_theirProfile;
    m_theirProfile = snapshotOf(profile);
    if (old.name() != profile.name()) {
        qDebug() << "emitting" << profile.name();
        emit theirNameChanged(profile.name());
    }
    if (old.photo() != profile.photo())
        emit theirProfileImageChanged();
    qDebug() << "name is now" << profile.name();
}

// The answer doesn't come back from this call; it is delivered through onScreenResults.
void CallWindow::queryScreenShares()
{
    if (!m_controller)
        return;
    qDebug() << "querying screens";
    m_controller->queryScreens(kScreenPictureWidth);
}

void CallWindow::onScreenResults(const QVariantList &screens)
{
    // The provider gets the pictures before the signal, since the scene may request them as soon
    // as it sees the list.
    m_screenSources->setSources(screens);
    emit screenResults(screens);
}

void CallWindow::clearScreens()
{
    m_screenSources->setSources(QVariantList());
}

void CallWindow::startSharing(const QString &windowsId)
{
    // Published each time, so another window can be picked while sharing; screenSharingChanged
    // goes out only for the first.
    emit publishWindow(windowsId);
    if (!m_screenSharing) {
        m_screenSharing = true;
        emit screenSharingChanged();
    }
}

// Does nothing unless sharing, so the states that call it one after another, such as
// MeDisconnectOngoing and then MeHungUp, withdraw the screen once.
void CallWindow::stopSharing()
{
    if (!m_screenSharing)
        return;
    m_screenSharing = false;
    emit screenSharingChanged();
    emit unpublish(TolvioController::ScreenStream);
}

void CallWindow::callRated(int rating)
{
    qDebug() << "call rated" << rating;
    // A rating of 3 or less isn't submitted yet: the window asks for details, and infoSubmit is
    // handed the rating again with the text and returns to the saved state. A rating of 4 goes out
    // at once, without text.
    if (rating <= 3) {
        m_savedState = m_state;
        setState(ExtraInformationRequested);
        return;
    }
    if (m_httpApi)
        m_httpApi->submitVideoFeedback(rating, QString());
    setRatedThisCall(true);
}

void CallWindow::infoSubmit(int rating, const QString &extraInfo)
{
    if (m_httpApi)
        m_httpApi->submitVideoFeedback(rating, extraInfo);
    setRatedThisCall(true);
    setState(m_savedState);
}

void CallWindow::launchUrl(const QString &url)
{
    Utils::launchUrlString(url);
}

// A second hang-up finds the state unchanged and sends nothing more.
void CallWindow::hangUp()
{
    setState(MeHungUp);
}

void CallWindow::closeWindow()
{
    // Deferred, so that a handler in the scene can finish before the destructor takes the scene
    // down.
    deleteLater();
}

void CallWindow::toggleFullscreen()
{
    if (windowState() & Qt::WindowFullScreen)
        showNormal();
    else
        showFullScreen();
}

bool CallWindow::event(QEvent *event)
{
    // Spontaneous close events come from the window system; a close() made by the program doesn't
    // hang up.
    if (event->type() == QEvent::Close && event->spontaneous()) {
        qDebug() << "user closed window";
        hangUp();
    }
    return QQuickView::event(event);
}

void CallWindow::keyPressEvent(QKeyEvent *event)
{
    // F must still reach a text field that is being typed in. Keys handled here are not passed on
    // to the scene.
    if (event->key() == Qt::Key_F && !m_textInputActive) {
        toggleFullscreen();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        showNormal();
        return;
    }
    QQuickView::keyPressEvent(event);
}

void CallWindow::resizeEvent(QResizeEvent *event)
{
    QQuickView::resizeEvent(event);
    updateWindowSize();
}

void CallWindow::showEvent(QShowEvent *event)
{
    QQuickView::showEvent(event);
    updateWindowSize();
}

void CallWindow::updateWindowSize()
{
    // Both the resize and the show event lead here, so the comparison keeps an unchanged size from
    // being announced twice.
    const QSizeF current(size());
    if (qFuzzyCompare(current.width(), m_windowSize.width()) && qFuzzyCompare(current.height(), m_windowSize.height()))
        return;
    m_windowSize = current;
    emit windowSizeChanged(current);
}
