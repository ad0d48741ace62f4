// The dialogs and room operations the window's menus, tray and presence selector open. Those
// not built yet only note a request in the debug log.
#include "zindle/qtwidget/ZinMainWindow.h"

#include "zindle/common/ServerConnection.h"
#include "zindle/qtwidget/dialogs/SettingsDialog.h"

#include <QtDebug>

void ZinMainWindow::openJoinDialog() { qDebug() << "join dialog requested"; }
void ZinMainWindow::openCreateRoomDialog() { qDebug() << "create-room dialog requested"; }

// At most one settings dialog; asking again raises it.
void ZinMainWindow::openSettingsDialog()
{
    if (!m_settingsDialog) {
        // The session's media controller offers no device operations, so the Calls tab shows
        // none and applies nothing.
        m_settingsDialog = new SettingsDialog(nullptr);
    }
    m_settingsDialog->show();
    m_settingsDialog->raise();
    m_settingsDialog->activateWindow();
    if (m_connection)
        m_settingsDialog->showSubscription(m_connection->plan(), m_connection->wwwHost(), m_connection->isAdmin());
}

void ZinMainWindow::openAboutDialog() { qDebug() << "about dialog requested"; }
void ZinMainWindow::openInviteDialog() { qDebug() << "invite dialog requested"; }
void ZinMainWindow::openInviteDialogByJid(const QString &jid) { qDebug() << "invite dialog requested for" << jid; }
void ZinMainWindow::changeSubject() { qDebug() << "topic change requested"; }
void ZinMainWindow::toggleRoomArchiveStatus() { qDebug() << "archive toggle requested"; }
void ZinMainWindow::changePrivacy() { qDebug() << "privacy change requested"; }
void ZinMainWindow::deleteRoom() { qDebug() << "room deletion requested"; }
void ZinMainWindow::renameRoom() { qDebug() << "room rename requested"; }
void ZinMainWindow::searchRoom() { qDebug() << "room search requested"; }
