/*
 * Adds two pointer actions to a list view: a profile card on tooltip events and, in Participants
 * mode, a context menu. The view keeps at most one current card through a guarded pointer, because
 * cards close and delete themselves. Menu choices leave as signals; nothing is carried out here.
 */
#include "zindle/qtwidget/tabcontent/RosterListView.h"

#include "zindle/common/roomnrostermodels/UserRoles.h"
#include "zindle/qtwidget/tabcontent/ProfileToolTip.h"
#include "zindle/qtwidget/tabcontent/RosterDelegate.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>

RosterListView::RosterListView(int mode, bool isAdmin)
    : m_isAdmin(isAdmin)
    , m_mode(mode)
{
    // setItemDelegate takes no ownership, so the view is made the parent.
    setItemDelegate(new RosterDelegate(this));
}

bool RosterListView::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QListView::viewportEvent(event);
    auto *help = static_cast<QHelpEvent *>(event);
    const QModelIndex index = indexAt(help->pos());
    if (!index.isValid())
        return QListView::viewportEvent(event);

    // Still the same person: the card moves along instead of being built and its profile requested
    // anew.
    if (m_toolTip && m_toolTip->jid() == index.data(UserJidRole).toString()) {
        m_toolTip->move(help->globalPos());
        m_toolTip->restartCloseTimer();
        return true;
    }
    if (m_toolTip)
        m_toolTip->deleteLater();
    m_toolTip = new ProfileToolTip(index);
    if (profileManager)
        m_toolTip->requestProfile(profileManager);
    m_toolTip->move(help->globalPos());
    m_toolTip->show();
    return true;
}

void RosterListView::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_mode != Participants) {
        QListView::contextMenuEvent(event);
        return;
    }
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    // People come and go while the menu is open: act on the person it was opened for.
    const QPersistentModelIndex person(index);
    // Copied before the menu runs its own event loop, in which the row may vanish.
    const QString participantJid = index.data(ParticipantJidRole).toString();
    const QString userJid = index.data(UserJidRole).toString();
    const bool isSelf = index.data(IsSelfRole).toBool();
    QMenu menu;
    QAction *open = menu.addAction(tr("Open Conversation"));
    QAction *call = menu.addAction(tr("Call"));
    call->setEnabled(!isSelf);
    QAction *remove = menu.addAction(tr("Remove User"));
    remove->setEnabled(m_isAdmin && !isSelf);

    QAction *chosen = menu.exec(event->globalPos());
    // Opening needs the row itself, so it must still exist; removing and calling work from the
    // copied JIDs. A dismissed menu gives null, which matches none of them.
    if (chosen == open && person.isValid())
        emit activated(person);
    else if (chosen == remove)
        emit kickUser(participantJid);
    else if (chosen == call)
        emit callRequested(userJid, CallNotificationWindow::AcceptVideo);
    event->accept();
}
