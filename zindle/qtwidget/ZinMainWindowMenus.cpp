// The window's menus and keyboard shortcuts. The menu bar stays hidden: the menus exist for
// their actions' shortcuts and for the room pages' room menu button.
#include "zindle/qtwidget/ZinMainWindow.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QtDebug>

namespace {

QAction *addMenuAction(QMenu *menu, const QString &text, const QKeySequence &key = QKeySequence(),
                       Qt::ShortcutContext context = Qt::WindowShortcut)
{
    QAction *action = menu->addAction(text);
    action->setShortcut(key);
    action->setShortcutContext(context);
    return action;
}

void setUpAction(QAction *action, const QString &text, const QKeySequence &key = QKeySequence())
{
    action->setText(text);
    action->setShortcut(key);
}

} // namespace

void ZinMainWindow::createMenus()
{
    QMenu *mainMenu = menuBar()->addMenu(tr("&Zindle", "Main menu bar"));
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
    connect(roomMenu, &QMenu::aboutToHide, this, &ZinMainWindow::loadStyleSheetIn25ms);

    m_searchAction->setShortcut(QKeySequence::Find);
    m_searchAction->setShortcutContext(Qt::ApplicationShortcut);
    connect(m_searchAction, &QAction::triggered, this, &ZinMainWindow::searchRoom);

    // A hidden menu's shortcuts only count while the window itself carries the actions.
    addActions(mainMenu->actions());
    addActions(roomMenu->actions());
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
    QList<QKeySequence> digits;
    for (int digit = Qt::Key_1; digit <= Qt::Key_9; ++digit)
        digits << QKeySequence(Qt::ALT + digit) << QKeySequence(Qt::CTRL + digit);
    shortcuts(digits, &ZinMainWindow::onChannelShortcut);
}
