// The ring of an incoming one-to-one call: one ringing window, reused by a later ring, whose
// answer goes to the call manager; a ring nobody answers, or whose caller hangs up first, leaves a
// notice in the caller's chat.
#include "zindle/qtwidget/ZinMainWindow.h"

#include "zindle/qtwidget/CallManager.h"
#include "zindle/qtwidget/CallWindow.h"
#include "zindle/common/Profile.h"
#include "zindle/common/ProfileManager.h"
#include "zindle/common/ServerConnection.h"
#include "zindle/common/roomnrostermodels/RosterModel.h"
#include "zindle/qtwidget/tabcontent/OneOnOneView.h"
#include "zindle/xmpp/ZinMessage.h"

#include <memory>
#include "zindle/common/CallNotificationWindow.h"

#include <QtDebug>

// A call passes from oneToOneRung, which decides whether to ring at all, to ringWindowFor, which
// prepares the window and wires its signals. An answer then goes to the call manager, while a
// timeout or onCallerHungUp leads to openMissedCall and on to appendMissedCallNotice.
// m_callNotification, m_ringingJid and m_ringConnections together describe the latest ring.
CallNotificationWindow *ZinMainWindow::callNotification() const
{
    return m_callNotification;
}

void ZinMainWindow::oneToOneRung(const QString &jid)
{
    qDebug() << jid << "is calling";
    // ringWindowFor uses the session without checking it again, so it relies on this return.
    if (!m_connection)
        return;
    // Only an answered call (InCall) with the same caller swallows the ring; in another state the
    // same caller still rings.
    if (m_callManager->activeCallJid() == jid && m_callManager->activeCallState() == CallWindow::InCall) {
        qDebug() << "call is already active";
        return;
    }
    QString status;
    // During a call with A, a ring from B carries this warning; a ring from A leaves the status
    // empty.
    if (m_callManager->hasActiveCall() && m_callManager->activeCallJid() != jid)
        status = tr("Answering will end your current call.");

    CallNotificationWindow *ring = ringWindowFor(jid, status);
    ring->show();
    ring->raise();
    ring->requestActivate();
}

CallNotificationWindow *ZinMainWindow::ringWindowFor(const QString &jid, const QString &status)
{
    // The pointer is a QPointer, so it becomes null once the window is destroyed and the next ring
    // builds a new one.
    if (m_callNotification)
        m_callNotification->ringAgain();
    else
        m_callNotification = new CallNotificationWindow();
    CallNotificationWindow *ring = m_callNotification;
    m_ringingJid = jid;
    // Answers and photos of the previous ring must not reach this caller's window.
    for (const QMetaObject::Connection &connection : qAsConst(m_ringConnections))
        disconnect(connection);
    m_ringConnections.clear();

    ProfileManager *profiles = m_connection->profiles();
    ring->setTheirName(RosterModel::nameForJid(jid));
    // The photo returned here is shown at once; profileRetrieved below replaces it when the
    // caller's profile arrives.
    ring->setImage(profiles->requestProfile(jid).photo());
    ring->setStatusString(status);

    const QMetaObject::Connection photo =
        connect(profiles, &ProfileManager::profileRetrieved, ring, [ring, jid](const Profile &profile) {
            if (profile.jid() == jid)
                ring->setImage(profile.photo());
        });
    m_ringConnections << photo;
    m_ringConnections << connect(ring, &CallNotificationWindow::notificationResult, this,
                                 [this, ring, jid, photo](CallNotificationWindow::Result result) {
                                     // The result is passed on so that the call manager can tell
                                     // video from audio; every result but these two rejects the
                                     // call.
                                     if (result == CallNotificationWindow::AcceptVideo
                                         || result == CallNotificationWindow::AcceptAudio)
                                         m_callManager->acceptCall(jid, result);
                                     else
                                         m_callManager->rejectCall(jid);
                                     disconnect(photo);
                                     // The window is still emitting this signal, so it must not be
                                     // deleted on the spot.
                                     ring->deleteLater();
                                 });
    m_ringConnections << connect(ring, &CallNotificationWindow::timedOut, this, [this, jid] { openMissedCall(jid); });
    return ring;
}

void ZinMainWindow::onCallerHungUp(const QString &jid)
{
    // m_ringingJid keeps its value after a ring ends, so the window is checked as well as the JID.
    if (!m_callNotification || m_ringingJid != jid)
        return;
    // The caller gave up before anyone answered: the ring goes, the missed call stays.
    qDebug() << jid << "hung up while ringing";
    // Dropping the handles is enough: the window is sender or receiver of each connection, and its
    // deletion ends them.
    m_ringConnections.clear();
    delete m_callNotification;
    openMissedCall(jid);
}

void ZinMainWindow::openMissedCall(const QString &jid)
{
    onChannelActivated(jid);
    auto *page = qobject_cast<OneOnOneView *>(m_tabs.value(jid));
    if (!page) {
        qDebug() << page << "tab not open";
        return;
    }
    if (page->isInitialBacklogReceived()) {
        appendMissedCallNotice(jid, page);
        return;
    }
    // The chat's history would land above the notice, or the page would start over with it.
    qDebug() << "Tab is opened, but backlog isn't received";
    // The handler has to disconnect itself, but its handle exists only after connect returns; the
    // shared pointer lets the lambda read it later.
    auto waiting = std::make_shared<QMetaObject::Connection>();
    *waiting = connect(page, &OneOnOneView::initialBacklogReceived, page, [this, jid, page, waiting] {
        qDebug() << "we now have backlog, missing that call" << this;
        // After a false result the connection stays, so a later backlog tries again.
        if (appendMissedCallNotice(jid, page))
            disconnect(*waiting);
    });
}

bool ZinMainWindow::appendMissedCallNotice(const QString &jid, OneOnOneView *page)
{
    qDebug() << "appending missed call message to" << jid << page->jid();
    if (page->jid() != jid || !m_connection)
        return false;
    ZinMessage notice;
    notice.setFrom(jid);
    notice.setId(jid);
    notice.setZinType(ZinMessage::Info);
    notice.setBody(tr("Missed call from %1").arg(m_connection->userJidsName(jid), 0, QLatin1Char(' ')));
    page->onMessageReceivedInHtml(m_connection->parser()->messageToHtml(notice, QString()));
    return true;
}
