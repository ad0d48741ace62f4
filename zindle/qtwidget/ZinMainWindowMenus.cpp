// The window's menus and keyboard shortcuts, and the room menu's operations on the current
// page. The menu bar stays hidden: the menus exist for their actions' shortcuts and for the
// room pages' room menu button.
#include "zindle/qtwidget/ZinMainWindow.h"

#include "zindle/common/ServerConnection.h"
#include "zindle/common/roomnrostermodels/RoomListModel.h"
#include "zindle/qtwidget/Lobby.h"
#include "zindle/qtwidget/tabcontent/ChatView.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QtDebug>

namespace {

// Two kinds of key bindings are set up here: createMenus attaches them to actions, createShortcuts
// to separate QShortcut objects. Room operations ask roomPage for the current room and hand the
// work to that page, the lobby or the session's room list. currentTabChanged runs on every page
// switch and decides which of the room actions are enabled. The room actions and the page stack
// must exist before createMenus runs.
QAction *addMenuAction(QMenu *menu, const QString &text, const QKeySequence &key = QKeySequence(),
                       Qt::ShortcutContext context = Qt::WindowShortcut)
{
    QAction *action = menu->addAction(text);
    action->setShortcut(key);
    action->setShortcutContext(context);
    return action;
}

// For actions that already exist as members, unlike addMenuAction, which creates them. Without a
// key the shortcut is empty, and the action is reached through its menu alone.
void setUpAction(QAction *action, const QString &text, const QKeySequence &key = QKeySequence())
{
    action->setText(text);
    action->setShortcut(key);
}

// currentTabChanged compares a page's object name with this key to recognise the search page.
const QString searchPageKey = QStringLiteral("searchie");

} // namespace

void ZinMainWindow::createMenus()
{
    QMenu *mainMenu = menuBar()->addMenu(tr("&Zindle", "Main menu bar"));
    // An application shortcut also fires while another of the program's windows, such as a dialog,
    // is active; the default context needs this window to be active.
    connect(addMenuAction(mainMenu, tr("&Join Chat"), QKeySequence::New, Qt::ApplicationShortcut),
            &QAction::triggered, this, &ZinMainWindow::openJoinDialog);
    connect(addMenuAction(mainMenu, tr("Create Room..."), QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_N)),
            &QAction::triggered, this, &ZinMainWindow::openCreateRoomDialog);
    QAction *settings = addMenuAction(mainMenu, tr("&Settings"), QKeySequence::Preferences, Qt::ApplicationShortcut);
    settings->setIcon(QIcon(QStringLiteral(":/icons/settings.png")));
    connect(settings, &QAction::triggered, this, &ZinMainWindow::openSettingsDialog);
    connect(addMenuAction(mainMenu, tr("Check for Updates")), &QAction::triggered, this, &ZinMainWindow::checkForUpdates);
    connect(addMenuAction(mainMenu, tr("&About")), &QAction::triggered, this, &ZinMainWindow::openAboutDialog);
    QAction *logOut = addMenuAction(mainMenu, tr("&Log out"));
    logOut->setIcon(QIcon(QStringLiteral(":/icons/signout.png")));
    connect(logOut, &QAction::triggered, this, &ZinMainWindow::signOut);
    connect(addMenuAction(mainMenu, tr("&Quit"), QKeySequence::Quit, Qt::ApplicationShortcut), &QAction::triggered,
            this, &ZinMainWindow::quit);

    QMenu *roomMenu = menuBar()->addMenu(tr("&Room"));
    setUpAction(m_inviteAction, tr("&Invite Users..."), QKeySequence(Qt::CTRL + Qt::Key_I));
    roomMenu->addAction(m_inviteAction);
    roomMenu->addSeparator();
    setUpAction(m_archiveAction, tr("&Archive"));
    roomMenu->addAction(m_archiveAction);
    setUpAction(m_topicAction, tr("Change &Topic"), QKeySequence(Qt::CTRL + Qt::ALT + Qt::Key_T));
    roomMenu->addAction(m_topicAction);
    setUpAction(m_privacyAction, tr("Change &Privacy..."));
    roomMenu->addAction(m_privacyAction);
    setUpAction(m_deleteAction, tr("&Delete"));
    roomMenu->addAction(m_deleteAction);
    setUpAction(m_renameAction, tr("&Rename..."));
    roomMenu->addAction(m_renameAction);
    connect(m_inviteAction, &QAction::triggered, this, &ZinMainWindow::openInviteDialog);
    connect(m_archiveAction, &QAction::triggered, this, &ZinMainWindow::toggleRoomArchiveStatus);
    connect(m_topicAction, &QAction::triggered, this, &ZinMainWindow::changeSubject);
    connect(m_privacyAction, &QAction::triggered, this, &ZinMainWindow::changePrivacy);
    connect(m_deleteAction, &QAction::triggered, this, &ZinMainWindow::deleteRoom);
    connect(m_renameAction, &QAction::triggered, this, &ZinMainWindow::renameRoom);
    m_roomMenuAction->setMenu(roomMenu);
    // The lambda drops the signal's page index. Connected directly, the index would convert to the
    // bool justCreated: switching to page 3 would arrive as true and enable the administrator's
    // actions in any room.
    connect(m_pages, &QStackedWidget::currentChanged, this, [this] { currentTabChanged(); });
    connect(roomMenu, &QMenu::aboutToHide, this, &ZinMainWindow::loadStyleSheetIn25ms);

    m_searchAction->setShortcut(QKeySequence::Find);
    m_searchAction->setShortcutContext(Qt::ApplicationShortcut);
    connect(m_searchAction, &QAction::triggered, this, &ZinMainWindow::searchRoom);

    // A hidden menu's shortcuts only count while the window itself carries the actions.
    addActions(mainMenu->actions());
    addActions(roomMenu->actions());
    // The search action is in neither menu, so the two calls above don't cover it.
    addAction(m_searchAction);
}

void ZinMainWindow::createShortcuts()
{
    // Keys the actions above already carry (New, Quit, Find) get no second shortcut object:
    // two with the same key would be ambiguous and neither would fire.
    const auto shortcuts = [this](const QList<QKeySequence> &keys, auto slot) {
        for (const QKeySequence &key : keys)
            connect(new QShortcut(key, this), &QShortcut::activated, this, slot);
    };
    shortcuts({QKeySequence(Qt::CTRL + Qt::Key_J), QKeySequence(Qt::CTRL + Qt::Key_T)}, &ZinMainWindow::openJoinDialog);
    // nextSidebarItem is a signal, so the key press is only passed on to whoever is connected to
    // it.
    shortcuts({QKeySequence::NextChild, QKeySequence(Qt::CTRL + Qt::Key_PageDown), QKeySequence(Qt::Key_Forward)},
              &ZinMainWindow::nextSidebarItem);
    shortcuts({QKeySequence(Qt::CTRL + Qt::Key_PageUp), QKeySequence::PreviousChild, QKeySequence(Qt::Key_Back),
               QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_Tab)},
              &ZinMainWindow::previousSidebarItem);
    for (const QKeySequence &key : {QKeySequence(Qt::CTRL + Qt::Key_W), QKeySequence(Qt::CTRL + Qt::Key_F4)}) {
        qDebug() << "shorcut setup" << key;
        connect(new QShortcut(key, this), &QShortcut::activated, this, &ZinMainWindow::closeCurrentChannel);
    }
    shortcuts({QKeySequence(Qt::CTRL + Qt::ALT + Qt::SHIFT + Qt::Key_S)}, &ZinMainWindow::loadStyleSheet);
    shortcuts({QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_S)}, &ZinMainWindow::saveCurrentChatPage);
    shortcuts({QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_R)}, &ZinMainWindow::reloadCurrentChatPage);
    QList<QKeySequence> digits;
    // The key codes of 1 to 9 are consecutive, so nine rounds with Alt and Ctrl give 18 shortcuts.
    // All share one slot, which receives no argument telling it the key.
    for (int digit = Qt::Key_1; digit <= Qt::Key_9; ++digit)
        digits << QKeySequence(Qt::ALT + digit) << QKeySequence(Qt::CTRL + digit);
    shortcuts(digits, &ZinMainWindow::onChannelShortcut);
}

// A result other than null also means that there is a session, which toggleRoomArchiveStatus
// relies on. An unknown JID yields a null pointer, and the cast turns that and pages of other
// kinds into null. data() gives both branches of the conditional the same pointer type.
ChatView *ZinMainWindow::roomPage(const QString &jid) const
{
    if (!m_connection)
        return nullptr;
    return qobject_cast<ChatView *>(jid.isEmpty() ? m_pages->currentWidget() : m_tabs.value(jid).data());
}

void ZinMainWindow::currentTabChanged(bool justCreated)
{
    QWidget *page = m_pages->currentWidget();
    // The lobby and the search page keep the state the actions had.
    if (!page || page == m_lobby || page->objectName() == searchPageKey)
        return;
    // Pages carry their conversation's JID as object name, so the room list can be asked directly.
    const QString jid = page->objectName();
    // The topic needs only a room page and a session, not administrator rights.
    m_topicAction->setEnabled(roomPage() != nullptr);
    RoomListModel *rooms = m_connection ? m_connection->roomList() : nullptr;
    // Without a session the room list is null, and only justCreated can still make the user an
    // administrator.
    const bool admin = justCreated || (rooms && rooms->isRoomAdmin(jid));
    const bool open = rooms && rooms->isPublic(jid);
    // For an ordinary member, an open room leaves inviting enabled and the four actions below
    // disabled; in a private room all five are disabled.
    m_inviteAction->setEnabled(admin || open);
    for (QAction *action : {m_archiveAction, m_privacyAction, m_deleteAction, m_renameAction})
        action->setEnabled(admin);
    if (auto *conversation = qobject_cast<TabContent *>(page))
        conversation->focusInput();
    // The label names the opposite of the present state, which is what toggleRoomArchiveStatus
    // will request from the same role.
    const bool archived = rooms && rooms->roomValue(jid, RoomListModel::ArchivedRole).toBool();
    m_archiveAction->setText(archived ? tr("Un&archive") : tr("&Archive"));
}

void ZinMainWindow::changeSubject()
{
    qDebug() << "topic change requested";
    if (ChatView *page = roomPage())
        page->editTopic();
}

void ZinMainWindow::toggleRoomArchiveStatus()
{
    ChatView *page = roomPage();
    // Null stands for a page that is not a room as well as for a missing session, so the room list
    // can be used below without another check.
    if (!page)
        return;
    const QString jid = page->jid();
    const bool archived = m_connection->roomList()->roomValue(jid, RoomListModel::ArchivedRole).toBool();
    // The page and the action follow the service's answer (onRoomChanged), not the request.
    m_connection->roomList()->setArchived(jid, !archived);
}

// Privacy, deletion and renaming go to the lobby with the room's JID; the page only serves to tell
// which room is meant.
void ZinMainWindow::changePrivacy()
{
    if (ChatView *page = roomPage())
        m_lobby->changePrivacy(page->jid());
}

void ZinMainWindow::deleteRoom()
{
    if (ChatView *page = roomPage())
        m_lobby->deleteRoom(page->jid());
}

void ZinMainWindow::renameRoom()
{
    if (ChatView *page = roomPage())
        m_lobby->renameRoom(page->jid());
}

void ZinMainWindow::searchRoom()
{
    qDebug() << "room search requested";
    // Casting to TabContent instead of asking roomPage lets pages other than rooms open their
    // search too, and needs no session.
    if (auto *page = qobject_cast<TabContent *>(m_pages->currentWidget()))
        page->openSearch();
}

void ZinMainWindow::openInviteDialog()
{
    qDebug() << "invite dialog requested";
    // The action's triggered signal carries a bool and no JID, so this slot without arguments
    // stands in between; the empty default selects the current page.
    openInviteDialogByJid();
}

// With a JID the room's page need not be the current one, only stored in m_tabs; otherwise nothing
// happens.
void ZinMainWindow::openInviteDialogByJid(const QString &jid)
{
    if (ChatView *page = roomPage(jid))
        page->showInviteDialog();
}
