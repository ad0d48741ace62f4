// The ring of an incoming one-to-one call: one ringing window, reused by a later ring, whose
// answer goes to the call manager.
#include "zindle/qtwidget/ZinMainWindow.h"

#include "zindle/common/CallManager.h"
#include "zindle/common/Profile.h"
#include "zindle/common/ProfileManager.h"
#include "zindle/common/ServerConnection.h"
#include "zindle/common/roomnrostermodels/RosterModel.h"
#include "zindle/common/CallNotificationWindow.h"

#include <QtDebug>

CallNotificationWindow *ZinMainWindow::callNotification() const
{
    return m_callNotification;
}

void ZinMainWindow::oneToOneRung(const QString &jid)
{
    qDebug() << jid << "is calling";
    if (!m_connection)
        return;
    if (m_callManager->activeCallJid() == jid && m_callManager->activeCallState() == CallManager::InCall) {
        qDebug() << "call is already active";
        return;
    }
    QString status;
    if (m_callManager->hasActiveCall() && m_callManager->activeCallJid() != jid)
        status = tr("Answering will end your current call.");

    CallNotificationWindow *ring = ringWindowFor(jid, status);
    ring->show();
    ring->raise();
    ring->requestActivate();
}

CallNotificationWindow *ZinMainWindow::ringWindowFor(const QString &jid, const QString &status)
{
    if (!m_callNotification)
        m_callNotification = new CallNotificationWindow();
    CallNotificationWindow *ring = m_callNotification;
    // Answers and photos of the previous ring must not reach this caller's window.
    for (const QMetaObject::Connection &connection : qAsConst(m_ringConnections))
        disconnect(connection);
    m_ringConnections.clear();

    ProfileManager *profiles = m_connection->profiles();
    ring->setTheirName(RosterModel::nameForJid(jid));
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
                                     if (result == CallNotificationWindow::DeclineCall)
                                         m_callManager->rejectCall(jid);
                                     else
                                         m_callManager->acceptCall(jid, result == CallNotificationWindow::AcceptAudio);
                                     disconnect(photo);
                                     ring->deleteLater();
                                 });
    return ring;
}
