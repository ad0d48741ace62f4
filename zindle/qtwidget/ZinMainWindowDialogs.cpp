// The dialogs and room operations the window's menus, tray and presence selector open. They
// are built in a later step; until then a request is only noted in the debug log.
#include "zindle/qtwidget/ZinMainWindow.h"

#include <QtDebug>

void ZinMainWindow::openJoinDialog() { qDebug() << "join dialog requested"; }
void ZinMainWindow::openCreateRoomDialog() { qDebug() << "create-room dialog requested"; }
void ZinMainWindow::openSettingsDialog() { qDebug() << "settings dialog requested"; }
void ZinMainWindow::openAboutDialog() { qDebug() << "about dialog requested"; }
void ZinMainWindow::openInviteDialog() { qDebug() << "invite dialog requested"; }
void ZinMainWindow::changeSubject() { qDebug() << "topic change requested"; }
void ZinMainWindow::toggleRoomArchiveStatus() { qDebug() << "archive toggle requested"; }
void ZinMainWindow::changePrivacy() { qDebug() << "privacy change requested"; }
void ZinMainWindow::deleteRoom() { qDebug() << "room deletion requested"; }
void ZinMainWindow::renameRoom() { qDebug() << "room rename requested"; }
void ZinMainWindow::searchRoom() { qDebug() << "room search requested"; }
