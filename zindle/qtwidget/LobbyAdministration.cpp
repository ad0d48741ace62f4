// The lobby's room administration: the menu on a room row and the confirmations of its
// operations. Room names shown in the questions are plain text.
#include "zindle/qtwidget/Lobby.h"

#include "zindle/common/roomnrostermodels/RoomListModel.h"
#include "zindle/qtwidget/ChangePrivacyDialog.h"
#include "zindle/qtwidget/QuickWindowContainer.h"
#include "zindle/qtwidget/ZinMainWindow.h"

#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QtDebug>

// The menu and the operations below identify the room by JID, not by row, so a list that changes
// while the menu is open still yields the right room.
void Lobby::onAdminMenuActivated(const QString &jid, int x, int y)
{
    if (!m_roomModel)
        return;
    // Read once before the menu opens: it picks the label and, at the end, the new value. An
    // archived room offers "Unarchive" and passes false to setArchived.
    const bool archived = roomValue(jid, RoomListModel::ArchivedRole).toBool();
    QMenu menu;
    // Stays null for an archived room. A dismissed menu also returns null, so the test of chosen
    // has to come before the comparison with invite.
    QAction *invite = nullptr;
    if (!archived) {
        invite = menu.addAction(tr("Invite Users"));
        menu.addSeparator();
    }
    QAction *archive = menu.addAction(archived ? tr("Unarchive") : tr("Archive"));
    QAction *privacy = menu.addAction(tr("Change Privacy"));
    QAction *remove = menu.addAction(tr("Delete"));
    QAction *rename = menu.addAction(tr("Rename"));

    QPoint point(x, y);
    // The point arrives in scene coordinates and goes through the root item to the container, then
    // to the screen. Without a root item it is used as a container position.
    if (QQuickItem *root = m_container->rootItem())
        point = root->mapFromScene(QPointF(x, y)).toPoint();
    point = m_container->mapToGlobal(point);
    qDebug() << "room menu at" << point;
    QAction *chosen = menu.exec(point);
    if (!chosen)
        return;
    // exec() ran an event loop in which the room model may have been destroyed, hence the second
    // test of m_roomModel before the archive call.
    if (chosen == invite)
        m_mainWindow->openInviteDialogByJid(jid);
    else if (chosen == archive && m_roomModel)
        m_roomModel->setArchived(jid, !archived);
    else if (chosen == privacy)
        changePrivacy(jid);
    else if (chosen == remove)
        deleteRoom(jid);
    else if (chosen == rename)
        renameRoom(jid);
}

void Lobby::changePrivacy(const QString &jid)
{
    qDebug() << "change the privacy";
    const QString name = roomValue(jid, RoomListModel::NameRole).toString();
    const QVariant privacyValue = roomValue(jid, RoomListModel::PrivacyRole);
    // A value that does not convert to a privacy setting ends the operation before a dialog opens.
    if (!privacyValue.canConvert<ZinDiscoveryItem::Privacy>())
        return;
    const int privacy = privacyValue.value<ZinDiscoveryItem::Privacy>();
    ChangePrivacyDialog dialog(tr("Change Privacy Settings for %1").arg(name), privacy, this);
    if (dialog.exec() != QDialog::Accepted) {
        qDebug() << "rejected";
        return;
    }
    qDebug() << "accepted";
    const int chosen = dialog.chosenPrivacy();
    // Accepting the dialog with the setting unchanged sends nothing.
    if (chosen != privacy && m_roomModel)
        m_roomModel->setPrivacy(jid, chosen);
}

void Lobby::deleteRoom(const QString &jid)
{
    const QString name = roomValue(jid, RoomListModel::NameRole).toString();
    QMessageBox question(QMessageBox::Question, tr("Delete Room"),
                         tr("Are you sure you want to delete the '%1' room? All users will be removed from the room "
                            "and it will no longer be available for viewing.")
                             .arg(name),
                         QMessageBox::Ok | QMessageBox::Cancel, this);
    question.setTextFormat(Qt::PlainText);
    // Enter pressed at once cancels instead of deleting.
    question.setDefaultButton(QMessageBox::Cancel);
    if (question.exec() == QMessageBox::Ok && m_roomModel)
        m_roomModel->destroyRoom(jid);
}

void Lobby::renameRoom(const QString &jid)
{
    const QString name = roomValue(jid, RoomListModel::NameRole).toString();
    bool confirmed = false;
    const QString newName = QInputDialog::getText(this, tr("Rename the room '%1'").arg(name), tr("New room name:"),
                                                  QLineEdit::Normal, QString(), &confirmed);
    // confirmed is true only after OK.
    if (confirmed && m_roomModel)
        m_roomModel->renameRoom(jid, newName);
}
