// The dialogs the window's menus, tray, lobby and presence selector open. Each exists at most
// once: asking again shows and raises the open one.
#include "zindle/qtwidget/ZinMainWindow.h"

#include "zindle/common/ServerConnection.h"
#include "zindle/common/TolvioController.h"
#include "zindle/common/conversations/ChatRoom.h"
#include "zindle/common/roomnrostermodels/RoomListModel.h"
#include "zindle/common/roomnrostermodels/RosterModel.h"
#include "zindle/common/roomnrostermodels/TabModel.h"
#include "zindle/qtwidget/dialogs/AboutDialog.h"
#include "zindle/qtwidget/dialogs/CreateRoomDialog.h"
#include "zindle/qtwidget/dialogs/JoinRoomDialog.h"
#include "zindle/qtwidget/dialogs/SettingsDialog.h"
#include "zindle/qtwidget/tabcontent/ChatView.h"
#include "zindle/qtwidget/tabcontent/TabContent.h"

#include <QMessageBox>
#include <QStackedWidget>
#include <QtDebug>

namespace {

// Dialogs are created on the first request, wired once, kept in QPointers and brought forward here
// on each request; one that has been destroyed is built anew. The create-room dialog reports back
// to onCreateRoomRequested, which creates the room and its page, then makes it current.
// openCallSettings builds on openSettingsDialog, and onZindleRelaunched raises the main window
// itself.
void bringForward(QWidget *dialog)
{
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

// exec blocks until the user closes the box, so callers go on only after that.
void showInformation(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

void ZinMainWindow::openJoinDialog()
{
    qDebug() << "join dialog requested";
    if (!m_connection)
        return;
    if (!m_joinDialog) {
        m_joinDialog = new JoinRoomDialog(this, m_connection->roster(), m_connection->roomList());
        TabModel *tabs = m_connection->tabModel();
        // Connecting only at creation keeps a reopened dialog from running the slots twice. For
        // both signals the conversation is activated before the auto-joins are saved, since slots
        // run in the order they were connected.
        for (auto signal : {&JoinRoomDialog::joinChatRoom, &JoinRoomDialog::oneToOneInitiated}) {
            connect(m_joinDialog, signal, this, &ZinMainWindow::onChannelActivated);
            connect(m_joinDialog, signal, tabs, &TabModel::saveAutoJoins);
        }
    }
    bringForward(m_joinDialog);
}

void ZinMainWindow::openCreateRoomDialog()
{
    qDebug() << "create-room dialog requested";
    // The check comes before the dialog, so a user who may not create rooms never fills it in.
    if (!ServerConnection::serviceFeatures().createRooms) {
        showInformation(this, tr("Room creation is not allowed"), tr("Only administrators can create rooms."));
        return;
    }
    if (!m_createRoomDialog) {
        m_createRoomDialog = new CreateRoomDialog(m_connection);
        connect(m_createRoomDialog, &CreateRoomDialog::createRoom, this, &ZinMainWindow::onCreateRoomRequested);
    }
    bringForward(m_createRoomDialog);
}

void ZinMainWindow::onCreateRoomRequested(const QString &name, const QString &topic, int privacy)
{
    if (!m_connection)
        return;
    ChatRoom *room = m_connection->createRoom(name, topic, static_cast<ZinDiscoveryItem::Privacy>(privacy));
    if (!room) {
        showInformation(this, tr("Room not created"), tr("A room with that name already exists."));
        return;
    }
    const QString jid = room->jid();
    ChatView *page = createChatView(room);
    m_connection->tabModel()->saveAutoJoins();
    onChannelActivated(jid);
    // Activating the page may already have run currentTabChanged with justCreated false, which
    // disables the administrator's actions while the directory doesn't list the user; this later
    // call enables them.
    currentTabChanged(true);
    // A private room (2) goes straight on to inviting people; an open one (1) does not.
    if (page && privacy == CreateRoomDialog::Private)
        page->showInviteDialog();
}

void ZinMainWindow::openSettingsDialog()
{
    qDebug() << "settings dialog requested";
    if (!m_settingsDialog) {
        // The Calls tab lists and chooses the devices of the session's media controller.
        m_settingsDialog = new SettingsDialog(m_connection ? m_connection->tolvioController() : nullptr);
    }
    // Back from the dialog, the keyboard is where the user will type next.
    QWidget *page = m_pages->currentWidget();
    // A conversation page chooses its own input field, while another page takes the focus itself;
    // an empty stack has no current widget.
    if (auto *conversation = qobject_cast<TabContent *>(page))
        conversation->focusInput();
    else if (page)
        page->setFocus();
    bringForward(m_settingsDialog);
    // Filled in on each opening, not only at creation, so a reused dialog shows the session's
    // present plan and rights.
    if (m_connection)
        m_settingsDialog->showSubscription(m_connection->plan(), m_connection->wwwHost(), m_connection->isAdmin());
}

void ZinMainWindow::openCallSettings()
{
    openSettingsDialog();
    // openSettingsDialog has made sure that m_settingsDialog exists, so it needs no check here.
    m_settingsDialog->showCallsTab();
}

void ZinMainWindow::openAboutDialog()
{
    qDebug() << "about dialog requested";
    if (!m_aboutDialog)
        m_aboutDialog = new AboutDialog();
    bringForward(m_aboutDialog);
}

void ZinMainWindow::onZindleRelaunched()
{
    show();
    activateWindow();
    raise();
}
