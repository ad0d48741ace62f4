// What the window does with the signed-in session: the hand-over, room invitations, the offline
// banner with the return to the conversation that was current, and the sign-out when the
// service refuses the stored password.
#include "zindle/qtwidget/ZinMainWindow.h"

#include "zindle/qtwidget/CallManager.h"
#include "zindle/common/ServerConnection.h"
#include "zindle/common/Settings.h"
#include "zindle/common/conversations/OneToOne.h"
#include "zindle/common/roomnrostermodels/RoomListModel.h"
#include "zindle/common/roomnrostermodels/RosterModel.h"
#include "zindle/common/roomnrostermodels/TabModel.h"
#include "zindle/platform/UrgencyHint.h"
#include "zindle/qtwidget/Lobby.h"
#include "zindle/qtwidget/OSDManager.h"
#include "zindle/qtwidget/PresenceWidget.h"
#include "zindle/qtwidget/QuickWindowContainer.h"
#include "zindle/qtwidget/SystemTray.h"
#include "zindle/qtwidget/UntrustedCertificateBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QQmlContext>
#include <QQuickItem>
#include <QStackedWidget>
#include <QXmppUtils.h>
#include <QtDebug>

namespace {

// Pixels kept between the banner and the window's edges, and again between the banner and the
// pages above it.
const int bannerMargin = 5;

} // namespace

// Puts a session, which must not be null, in charge of the window. The steps depend on each other:
// m_connection is set before anything that reads it, and the signals are connected before
// restoreAutoJoins, whose one-to-one pages arrive through oneToOneStarted.
void ZinMainWindow::setServerConnection(ServerConnection *connection)
{
    // Drops the old connection object's signals to this window. If the same object were handed
    // over again without this, its signals would reach each slot twice.
    if (m_connection)
        m_connection->disconnect(this);
    restoreWindowState();
    qDebug() << "creating system tray";
    // The tray is made once and kept across hand-overs. Tray and lobby outlast a session, so their
    // connections below are unique ones, which a repeated hand-over does not double.
    if (!m_sysTray) {
        m_sysTray = new SystemTray(this);
        m_osd->setSystemTray(m_sysTray);
    }
    m_connection = connection;
    m_sideTabs->rootContext()->setContextProperty(QStringLiteral("conversationModel"), connection->tabModel());
    connectSession(connection);
    connectSideTabs();
    connect(m_sysTray, &SystemTray::jidSelected, this, &ZinMainWindow::onFocusedJid, Qt::UniqueConnection);
    connect(m_lobby, &Lobby::oneToOneInitiated, this, &ZinMainWindow::onChannelActivated, Qt::UniqueConnection);
    // Opening a conversation from the lobby publishes the new auto-join list.
    TabModel *tabs = connection->tabModel();
    // Connected after onChannelActivated, and Qt runs slots in the order of connection, so the
    // conversation is opened before the list is saved.
    connect(m_lobby, &Lobby::oneToOneInitiated, tabs, &TabModel::saveAutoJoins, Qt::UniqueConnection);
    connect(m_lobby, &Lobby::channelActivated, tabs, &TabModel::saveAutoJoins, Qt::UniqueConnection);
    setIsOnline(connection->isConnected());
    m_lobby->setServerConnection(connection);
    m_presence->setServerConnection(connection);
    m_presence->setCallManager(m_callManager);
    m_callManager->setServerConnection(connection);
    // Must come before the focus step below, because onFocusedJid turns only to conversations that
    // already have a page.
    restoreAutoJoins();
    emit modelReady();
    // At the first sign-in the service named it before this window was connected.
    if (!connection->chatToFocus().isEmpty())
        onFocusedJid(connection->chatToFocus());
    setFocusPolicy(Qt::ClickFocus);
    show();
    updateIdleEnabled(Settings::instance()->idleEnabled());
}

void ZinMainWindow::connectSession(ServerConnection *connection)
{
    connect(connection, &ServerConnection::autoJoin, this, &ZinMainWindow::onChannelActivated);
    connect(connection, &ServerConnection::focusOnJid, this, &ZinMainWindow::onFocusedJid);
    connect(connection, &ServerConnection::oneToOneStarted, this, &ZinMainWindow::oneToOneStarted);
    connect(connection->roomList(), &RoomListModel::roomChanged, this, &ZinMainWindow::onRoomChanged);
    connect(connection->roomList(), &RoomListModel::requestRefused, this, &ZinMainWindow::onRoomRequestRefused);
    connect(connection, &ServerConnection::channelInvite, this, &ZinMainWindow::onChannelInvite);
    // onOnlineChanged is connected first and so runs before setIsOnline on each change.
    connect(connection, &ServerConnection::onlineChanged, this, &ZinMainWindow::onOnlineChanged);
    connect(connection, &ServerConnection::onlineChanged, this, &ZinMainWindow::setIsOnline);
    // Completes a return that onOnlineChanged had to leave pending because the session's data was
    // not loaded yet.
    connect(connection, &ServerConnection::connectionStateChanged, this, &ZinMainWindow::returnToLastConversation);
    connect(connection, &ServerConnection::oneToOneRinging, this, &ZinMainWindow::oneToOneRung);
    connect(connection, &ServerConnection::callError, m_callManager, &CallManager::callError);
    connect(connection, &ServerConnection::theyHungUp, m_callManager, &CallManager::theyHungUp);
    // The hang-up goes to two receivers: the call manager first, then the window's own slot.
    connect(connection, &ServerConnection::theyHungUp, this, &ZinMainWindow::onCallerHungUp);
    connect(connection, &ServerConnection::theyDeclined, m_callManager, &CallManager::theyDeclined);
    connect(connection, &ServerConnection::authorizationFailure, this, &ZinMainWindow::onAuthorizationFailure);
    connect(connection, &ServerConnection::presenceChanged, m_presence, &PresenceWidget::updateSound);
    connect(connection, &ServerConnection::planHasChanged, this, &ZinMainWindow::updateDisconnectMessage);
    connect(connection, &ServerConnection::sslErrors, this, &ZinMainWindow::onSslErrors);
}

void ZinMainWindow::onSslErrors(const QList<QSslError> &errors, const QString &host, bool continuing)
{
    // The service's certificate changed while signed in: the question of the sign-in window.
    if (continuing || m_certificateBox || !UntrustedCertificateBox::mayAskAbout(host))
        return;
    m_certificateBox = new UntrustedCertificateBox(errors, host, this);
    // The box stays open while the event loop runs, so the session may be gone by the time a
    // button is pressed. The guarded pointer then reads null and the answer has no effect.
    const QPointer<ServerConnection> connection = m_connection;
    QPushButton *acceptButton = m_certificateBox->acceptButton();
    connect(m_certificateBox, &QMessageBox::buttonClicked, this, [connection, acceptButton](QAbstractButton *button) {
        if (connection && button == acceptButton)
            connection->reconnect();
    });
    // Returns without waiting; the answer arrives in the lambda above. As long as m_certificateBox
    // is set, further errors add no second box.
    m_certificateBox->open();
}

void ZinMainWindow::connectSideTabs()
{
    // The two signals are not part of QQuickItem's C++ interface, so they are connected by name. A
    // wrong name or signature shows up only as a warning at run time. This runs at each hand-over,
    // hence the unique connections.
    QQuickItem *list = m_sideTabs->rootItem();
    if (!list)
        return;
    connect(list, SIGNAL(conversationSelected(QString)), this, SLOT(onChannelActivated(QString)), Qt::UniqueConnection);
    connect(list, SIGNAL(conversationClosed(QString)), this, SLOT(closeChannel(QString)), Qt::UniqueConnection);
}

// One non-modal box serves all invitations. If a second arrives before the first is answered, its
// JID and text replace the first together, so Join Room always means the room being shown.
void ZinMainWindow::onChannelInvite(const QString &channelJid, const QString &invitingUserJid,
                                    const QString &channelName, const QString &reason)
{
    m_pendingInviteJid = channelJid;
    if (!m_inviteBox) {
        m_inviteBox = new QMessageBox(this);
        m_inviteBox->setModal(false);
        m_inviteBox->setWindowTitle(tr("Room invite"));
        // Inviter, room name and reason are what other users wrote.
        m_inviteBox->setTextFormat(Qt::PlainText);
        m_inviteBox->addButton(tr("Ignore"), QMessageBox::RejectRole);
        m_inviteBox->setDefaultButton(m_inviteBox->addButton(tr("Join Room"), QMessageBox::AcceptRole));
        connect(m_inviteBox, &QMessageBox::buttonClicked, this, &ZinMainWindow::onInvitationButtonClicked);
    }
    // Any resource is cut off before the lookup: user@host/desk is looked up as user@host.
    const QString name = RosterModel::nameForJid(QXmppUtils::jidToBareJid(invitingUserJid));
    // The two-argument arg() fills both places in one pass. With chained calls, a user named "%2"
    // would have that name replaced by the room's.
    QString text = tr("%1 has invited you to %2").arg(name, channelName);
    if (!reason.isEmpty())
        text += QStringLiteral("\n\n") + reason;
    m_inviteBox->setText(text);
    m_inviteBox->show();
}

// The button is judged by its role, so its label can be translated freely. Ignoring an invitation
// only hides the box, which is kept for the next one.
void ZinMainWindow::onInvitationButtonClicked(QAbstractButton *button)
{
    if (m_inviteBox->buttonRole(button) == QMessageBox::AcceptRole) {
        qDebug() << "Accepted, joining";
        onChannelActivated(m_pendingInviteJid);
    } else {
        qDebug() << "Rejected, ignoring";
    }
    m_inviteBox->hide();
}

QLabel *ZinMainWindow::offlineBanner() const
{
    return m_offlineBanner;
}

// Going offline shows the banner and notes the current conversation; coming online removes the
// banner and arranges the return to that conversation.
void ZinMainWindow::onOnlineChanged(bool online)
{
    qDebug() << "online changed" << online;
    if (!m_connection)
        return;
    TabModel *tabs = m_connection->tabModel();
    if (online) {
        if (m_offlineBanner)
            m_offlineBanner->deleteLater();
        // Gives back the strip that updateDisconnectMessage reserved below the pages.
        m_pages->setContentsMargins(0, 0, 0, 0);
        if (m_sysTray)
            m_sysTray->unsetDisconnected();
        // The return is tried at once for a session that is already loaded. Otherwise the flag
        // stays set and a later connectionStateChanged finishes the job.
        m_returnPending = true;
        returnToLastConversation();
        return;
    }
    if (!m_offlineBanner) {
        m_offlineBanner = new QLabel(this);
        m_offlineBanner->setObjectName(QStringLiteral("offlineMessage"));
        const QPointer<ServerConnection> connection = m_connection;
        connect(m_offlineBanner, &QLabel::linkActivated, this, [connection] {
            if (connection)
                connection->reconnectNow();
        });
        // Called after m_offlineBanner is assigned, since it does nothing without a banner. It
        // also sizes, places and shows the label.
        updateDisconnectMessage();
    }
    if (m_sysTray)
        m_sysTray->indicateDisconnected();
    // Read now, because the next session's start-up may make another conversation current before
    // the return happens.
    m_lastCurrentJid = tabs->currentJid();
}

void ZinMainWindow::returnToLastConversation()
{
    // The new session's start-up data focuses conversations of its own: the return comes after.
    if (!m_returnPending || !m_connection || m_connection->connectionState() != ServerConnection::LoadedState)
        return;
    // Cleared so the return happens once per reconnection. Online while still loading keeps the
    // flag; reaching LoadedState moves to the old conversation; state changes after that find the
    // flag false and leave the user's choice alone.
    m_returnPending = false;
    emit setCurrentRoom(m_connection->tabModel()->setCurrentConversation(m_lastCurrentJid));
}

void ZinMainWindow::updateDisconnectMessage()
{
    if (!m_offlineBanner)
        return;
    // Has to be read before the flag is cleared at the end, as it decides which text is shown.
    const bool planChanged = m_connection && m_connection->planChanged();
    m_offlineBanner->setText(
        planChanged ? tr("Disconnected from the Zindle server.<br>An administrator is changing your zindle "
                         "subscription.<br><a style='color: #105CB6' href='#reconnect'>Reconnect now...</a>")
                    : tr("Disconnected from the Zindle server.<br><a style='color: #105CB6' "
                         "href='#reconnect'>Reconnect now...</a>"));
    m_offlineBanner->show();
    // With a size hint of 200 by 40 the banner becomes 205 by 45. In a window of 800 by 600 it is
    // then moved to x 590, y 550, which leaves 5 pixels to the right and below. The pages get a
    // bottom margin of 45 + 10 = 55, so pages reaching the window's bottom edge end at 545, 5
    // above the banner.
    m_offlineBanner->resize(m_offlineBanner->sizeHint() + QSize(bannerMargin, bannerMargin));
    m_offlineBanner->move(width() - m_offlineBanner->width() - bannerMargin,
                          height() - m_offlineBanner->height() - bannerMargin);
    // The pages end above the banner, so it covers none of their buttons.
    m_pages->setContentsMargins(0, 0, 0, m_offlineBanner->height() + 2 * bannerMargin);
    if (m_connection) {
        // Clearing the flag is announced like setting it; the banner must keep the text it shows.
        const QSignalBlocker quiet(m_connection.data());
        // The blocker holds back every signal of the connection until this block ends, so keep
        // other calls on the connection out of it.
        m_connection->setPlanChanged(false);
    }
}

void ZinMainWindow::onAuthorizationFailure()
{
    qDebug() << "Password was changed. "
             << "Stopping attempts to log in with (the now) wrong credentials to prevent the user account from being "
                "locked due to many log in failures.";
    doSignOut(true);
}

// The setting governs only the taskbar; the tray icon is activated either way.
void ZinMainWindow::flashTaskbar()
{
    if (Settings::instance()->blinkTaskbar()) {
        QApplication::alert(this);
        // "xcb" is Qt's name for its X11 platform. The check is made at run time because the same
        // program can also run on Wayland, where there is no X11 window to carry the hint.
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            setUrgencyHint(winId(), true);
    }
    if (m_sysTray)
        m_sysTray->activateIcon();
}
