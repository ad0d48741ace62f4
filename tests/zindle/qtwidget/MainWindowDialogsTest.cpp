// The main window's room menu and dialog openers with Alice's session on the local chat service,
// acting on the room and one-to-one pages the window makes for her conversations.
#include "zindle/qtwidget/ZinMainWindow.h"

#include "tests/service/ChatServiceTest.h"
#include "tests/support/TestPaths.h"
#include "tests/zindle/qtwidget/tabcontent/MessageBoxAnswer.h"
#include "tests/zindle/support/SessionFixture.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/conversations/ChatRoom.h"
#include "zindle/common/roomnrostermodels/RoomListModel.h"
#include "zindle/common/roomnrostermodels/TabModel.h"
#include "zindle/qtwidget/dialogs/AboutDialog.h"
#include "zindle/qtwidget/dialogs/CreateRoomDialog.h"
#include "zindle/qtwidget/dialogs/InviteDialog.h"
#include "zindle/qtwidget/dialogs/JoinRoomDialog.h"
#include "zindle/qtwidget/dialogs/SettingsDialog.h"
#include "zindle/qtwidget/tabcontent/ChatInput/ChatTextInput.h"
#include "zindle/qtwidget/tabcontent/ChatView.h"
#include "zindle/qtwidget/tabcontent/OneOnOneView.h"
#include "zindle/qtwidget/tabcontent/SearchPopup.h"
#include "zindle/qtwidget/tabcontent/TopicWidget.h"
#include "zindle/qtwidget/tabcontent/ZinWebView.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// Rooms live on the conference host and people on the plain one. The secret room must have no page
// after start-up, because one test counts on the join dialog being what opens it.
const QString lobbyJid = QStringLiteral("100_lobby@conference.localhost");
const QString secretJid = QStringLiteral("100_secret@conference.localhost");
const QString bobJid = QStringLiteral("100_2@localhost");
const QString carolJid = QStringLiteral("100_3@localhost");

// Notes the title of the next modal dialog and cancels it.
class ModalCancel
{
public:
    // A modal dialog runs its own event loop inside the call that opens it, so the test cannot act
    // until that call returns. The timer fires inside that loop instead. Create the object before
    // triggering the action; if no dialog comes up, the title stays empty and the timer ends with
    // the object.
    ModalCancel()
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog)
                return;
            // Polling ends first, so one object answers one dialog. The title is read before the
            // rejection, which may close the dialog for good.
            m_poll.stop();
            title = dialog->windowTitle();
            // The slot is called by name because the active modal widget is known only as a
            // QWidget.
            QMetaObject::invokeMethod(dialog, "reject");
        });
        m_poll.start(10);
    }

    QString title;

private:
    QTimer m_poll;
};

// The flags are filled by position, so {true, false, true, false, false, false} means that only
// invite and topic are enabled. The remove flag stands for the menu's Delete entry.
struct Actions {
    bool invite, archive, topic, privacy, remove, rename;
    // A new flag has to go into both ties, the print operator and actions(), or a difference in it
    // would go unnoticed.
    bool operator==(const Actions &other) const
    {
        return std::tie(invite, archive, topic, privacy, remove, rename)
               == std::tie(other.invite, other.archive, other.topic, other.privacy, other.remove, other.rename);
    }
};

// Google Test finds this operator through the type's namespace and prints readable flags when a
// comparison fails.
std::ostream &operator<<(std::ostream &out, const Actions &a)
{
    return out << "invite " << a.invite << " archive " << a.archive << " topic " << a.topic << " privacy " << a.privacy
               << " delete " << a.remove << " rename " << a.rename;
}

// The match is on the exact text, ampersand and dots included. Null is a useful answer for the
// archive entry, whose text changes between "&Archive" and "Un&archive".
QAction *roomAction(const ZinMainWindow &window, const QString &text)
{
    for (QAction *action : window.roomMenuAction()->menu()->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

template <typename Dialog>
QList<Dialog *> openDialogs()
{
    // Hidden dialogs are in the list too, as Qt reports every top-level widget whether it is on
    // screen or not. Tests that expect exactly one dialog therefore also rule out a hidden second
    // one.
    QList<Dialog *> dialogs;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<Dialog *>(widget))
            dialogs << dialog;
    return dialogs;
}

// The titles of the invite dialogs on screen ("Invite people to <room name>").
QStringList shownInviteDialogs()
{
    QStringList titles;
    // A dialog that was merely hidden still exists, so visibility is checked here rather than in
    // openDialogs.
    for (InviteDialog *dialog : openDialogs<InviteDialog>())
        if (dialog->isVisible())
            titles << dialog->windowTitle();
    return titles;
}

class MainWindowDialogsTest : public ChatServiceTest
{
protected:
    void SetUp() override
    {
        ChatServiceTest::SetUp();
        // Closing the last window must not make the application quit while further tests still
        // need it; TearDown turns the setting back on.
        QApplication::setQuitOnLastWindowClosed(false);
        // The port and the certificates are set before the session is made, so that it signs in to
        // this test's own service.
        m_environment.setServicePort(service().port());
        m_environment.trustOnly(service().caCertificates());
        alice = SessionEnvironment::makeSession();
        ASSERT_TRUE(signInAndLoad(*alice, aliceEmail, alicePassword));
        window = std::make_unique<ZinMainWindow>();
        // The window gets a plain pointer and the fixture keeps ownership, so the session has to
        // outlive the window.
        window->setServerConnection(alice.get());
        // The window owns this field, and the pointer is good only as long as the window is. It is
        // shown so that it can hold the focus.
        elsewhere = new QLineEdit(window.get());
        elsewhere->show();
        window->activateWindow();
        // Only an active window receives the real keyboard focus, which the settings test checks
        // through QApplication.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override
    {
        bobSession.reset();
        // This only schedules the deletions. A dialog that the window owns may die with it first,
        // and Qt then drops the pending event.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog *>(widget))
                widget->deleteLater();
        // Pages and dialogs go before the session whose conversations they show.
        window.reset();
        // No event loop runs here to carry out deferred deletions, so they are flushed by hand
        // while the session still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        alice.reset();
        // The second flush takes whatever was scheduled for deletion while the session went away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::setQuitOnLastWindowClosed(true);
    }

    Actions actions() const
    {
        // The entry is used without a null check, so each text passed in must be in the menu. That
        // is why the archive flag first finds out which of its two texts is present.
        const auto on = [this](const char *text) { return roomAction(*window, QString::fromLatin1(text))->isEnabled(); };
        return {on("&Invite Users..."), roomAction(*window, QStringLiteral("&Archive"))
                                            ? on("&Archive") : on("Un&archive"),
                on("Change &Topic"), on("Change &Privacy..."), on("&Delete"), on("&Rename...")};
    }
    QString archiveText() const
    {
        return roomAction(*window, QStringLiteral("&Archive")) ? QStringLiteral("&Archive") : QStringLiteral("Un&archive");
    }
    // The result is null both when there is no page for the address and when the page is of
    // another kind, such as a one-to-one page.
    ChatView *roomPage(const QString &jid) const { return qobject_cast<ChatView *>(window->conversationPage(jid)); }
    // Whether the window's keyboard focus is in the page's message input.
    bool typingInto(TabContent *page) const { return window->focusWidget() == page->webView()->input(); }
    // Takes the focus to a field outside the page stack, where only the window can move it away.
    void focusElsewhere()
    {
        // The window remembers its focus widget even while another window is active, so this check
        // does not depend on activation.
        elsewhere->setFocus();
        ASSERT_EQ(window->focusWidget(), elsewhere);
    }
    // The search covers the whole page stack, including pages that are not current, so a popup on
    // a room page still counts after switching away.
    int searchPopups() const { return window->pages()->findChildren<SearchPopup *>().size(); }

    // Fills the create-room dialog the window opened and presses Create.
    void createThroughTheDialog(const QString &name, bool isPrivate)
    {
        // The opener returns with the dialog still open, so the test can fill it in afterwards.
        // Because hidden dialogs count as well, finding exactly one shows that an earlier round
        // left no extra dialog behind.
        window->openCreateRoomDialog();
        const QList<CreateRoomDialog *> dialogs = openDialogs<CreateRoomDialog>();
        ASSERT_EQ(dialogs.size(), 1);
        CreateRoomDialog *dialog = dialogs.first();
        // The object name is looked up as a list and the first match is taken as the room name
        // field.
        QLineEdit *nameField = dialog->findChildren<QLineEdit *>(QStringLiteral("adgInput")).first();
        // Any text already there would end up in the name. Typing by key events then drives the
        // field as a user would.
        nameField->clear();
        QTest::keyClicks(nameField, name);
        dialog->findChild<QRadioButton *>(isPrivate ? QStringLiteral("privateRadioButton") : QStringLiteral("openRadioButton"))
            ->click();
        // A click on a disabled button does nothing, so a name the dialog does not accept shows up
        // in the caller as a missing page.
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    }

    // Bob signed in with an open room of his own, once Alice's directory lists it.
    ChatRoom *bobsOpenRoom()
    {
        // The session is kept in the fixture so that Bob stays signed in after this helper
        // returns. Each failing step gives null, which callers must check before using the room.
        bobSession = SessionEnvironment::makeSession();
        if (!signInAndLoad(*bobSession, QStringLiteral("bob@example.com"), QStringLiteral("bob-demo-pw")))
            return nullptr;
        // Eight hex digits from a fresh UUID, as in "Bobs 1f3a9c02", keep the name from clashing
        // with a room made earlier.
        ChatRoom *room = bobSession->createRoom(QStringLiteral("Bobs ") + QUuid::createUuid().toString(QUuid::Id128).left(8),
                                                QString(), ZinDiscoveryItem::Public);
        // Bob's room reaches Alice's session with a delay, and her window should be asked to open
        // it only once she knows it. If creation failed, the wait is skipped.
        if (!room || !waitUntil([&] { return alice->roomList()->contains(room->jid()); }))
            return nullptr;
        return room;
    }

    // Members are destroyed in reverse order, so the window goes before the sessions and the
    // sessions before the environment.
    SessionEnvironment m_environment;
    std::unique_ptr<ServerConnection> alice;
    std::unique_ptr<ServerConnection> bobSession;
    std::unique_ptr<ZinMainWindow> window;
    QLineEdit *elsewhere = nullptr;
};

TEST_F(MainWindowDialogsTest, RoomActionsFollowTheCurrentPage)
{
    // Bob's open room, which Alice does not administer; Alice owns the lobby; the secret room is
    // Bob's, private and archived.
    ChatRoom *bobsRoom = bobsOpenRoom();
    ASSERT_TRUE(bobsRoom);

    const Actions none{false, false, false, false, false, false};
    const Actions all{true, true, true, true, true, true};
    // The rows build on each other: the one-to-one page comes right after the archived room, so
    // its row also proves that the text goes back from "Un&archive" to "&Archive". On the secret
    // room even unarchiving is disabled, as Alice does not administer it.
    const struct {
        QString jid;
        Actions expected;
        QString archiveText;
    } cases[] = {
        {bobsRoom->jid(), {true, false, true, false, false, false}, QStringLiteral("&Archive")},
        {lobbyJid, all, QStringLiteral("&Archive")},
        {secretJid, {false, false, true, false, false, false}, QStringLiteral("Un&archive")},
        // A one-to-one page: no room action.
        {carolJid, none, QStringLiteral("&Archive")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.jid.toStdString());
        // With the focus moved away before each switch, finding it in the message input proves
        // that the activation put it there.
        focusElsewhere();
        window->onChannelActivated(c.jid);
        auto *page = qobject_cast<TabContent *>(window->conversationPage(c.jid));
        ASSERT_TRUE(page);
        EXPECT_EQ(window->pages()->currentWidget(), page);
        EXPECT_EQ(actions(), c.expected);
        EXPECT_EQ(archiveText(), c.archiveText);
        EXPECT_TRUE(typingInto(page));
    }
    EXPECT_TRUE(qobject_cast<OneOnOneView *>(window->conversationPage(carolJid)));

    // The lobby and the search page leave the actions as they were.
    window->onChannelActivated(bobsRoom->jid());
    // Bob's room gives a mixed set, with invite and topic on and the rest off. A page that
    // switched everything on or everything off would be noticed; after the one-to-one page, where
    // all are off, the second case would not.
    const Actions onBobsRoom = actions();
    window->onChannelActivated(QStringLiteral("lobby"));
    EXPECT_EQ(actions(), onBobsRoom);
    window->createSearchView(QUrl(QStringLiteral("https://www.localhost/search?q=plans")));
    ASSERT_TRUE(window->conversationPage(QStringLiteral("searchie")));
    EXPECT_EQ(window->pages()->currentWidget(), window->conversationPage(QStringLiteral("searchie")));
    EXPECT_EQ(actions(), onBobsRoom);
}

TEST_F(MainWindowDialogsTest, ACreatedRoomEnablesEveryActionReachesOthersAndAPrivateOneAsksForInvitees)
{
    // Bob watches from a session of his own, which shows that the new room reached the service and
    // not just Alice's window.
    auto bob = SessionEnvironment::makeSession();
    ASSERT_TRUE(signInAndLoad(*bob, QStringLiteral("bob@example.com"), QStringLiteral("bob-demo-pw")));
    for (bool isPrivate : {false, true}) {
        SCOPED_TRACE(isPrivate);
        const QString name = QStringLiteral("Fresh ") + QUuid::createUuid().toString(QUuid::Id128).left(8);
        // The address is worked out from the name before the room exists, so the page can be
        // looked up without asking the dialog.
        const QString jid = alice->roomJidForName(name);
        createThroughTheDialog(name, isPrivate);
        // There is no wait after the click: the page has to be there and current by the time the
        // dialog's button returns.
        ChatView *page = roomPage(jid);
        ASSERT_TRUE(page);
        EXPECT_EQ(window->pages()->currentWidget(), page);
        EXPECT_EQ(alice->tabModel()->currentJid(), jid);
        // Before the directory lists the room as Alice's.
        EXPECT_EQ(actions(), (Actions{true, true, true, true, true, true}));
        // Comparing with isPrivate checks both directions: a private room must bring up the invite
        // dialog and an open room must not.
        EXPECT_EQ(shownInviteDialogs().contains(QStringLiteral("Invite people to ") + name), isPrivate);
        ASSERT_TRUE(waitUntil([&] { return bob->roomList()->contains(jid); }));
        // The private room is listed for Bob too, but with privacy value 2 where the open one has
        // 1.
        EXPECT_EQ(bob->roomList()->roomValue(jid, RoomListModel::PrivacyRole).toInt(), isPrivate ? 2 : 1);
    }

    // The same name again: refused with a box, no page.
    MessageBoxAnswer box;
    window->onCreateRoomRequested(QStringLiteral("Lobby"), QString(), 1);
    EXPECT_EQ(box.title, QStringLiteral("Room not created"));
    EXPECT_EQ(box.text, QStringLiteral("A room with that name already exists."));
}

TEST_F(MainWindowDialogsTest, ArchivingSwitchesTheActionTextAndThePageOnTheServiceAnswer)
{
    const QString name = QStringLiteral("Archive ") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString jid = alice->roomJidForName(name);
    createThroughTheDialog(name, false);
    // The archived flag is read from the room list further down, so the room has to be listed
    // there first.
    ASSERT_TRUE(waitUntil([&] { return alice->roomList()->contains(jid); }));
    ChatView *page = roomPage(jid);
    ASSERT_TRUE(page);
    ASSERT_EQ(window->pages()->currentWidget(), page);

    // The archived page shows no people list.
    roomAction(*window, QStringLiteral("&Archive"))->trigger();
    // Triggering only sends the request. The room, the entry's text and the people list change
    // when the service answers, hence the wait before checking them.
    ASSERT_TRUE(waitUntil([&] { return page->room()->isArchived(); }));
    EXPECT_EQ(archiveText(), QStringLiteral("Un&archive"));
    EXPECT_FALSE(page->peopleList());
    EXPECT_TRUE(alice->roomList()->roomValue(jid, RoomListModel::ArchivedRole).toBool());

    // The entry has to be looked up again under its new text, and triggering it now reverses the
    // state.
    roomAction(*window, QStringLiteral("Un&archive"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return !page->room()->isArchived(); }));
    EXPECT_EQ(archiveText(), QStringLiteral("&Archive"));
    EXPECT_TRUE(page->peopleList());
    EXPECT_FALSE(alice->roomList()->roomValue(jid, RoomListModel::ArchivedRole).toBool());

    // The topic, invite and search entries reach the room page; the lobby has nothing to search.
    const QString invitation = QStringLiteral("Invite people to ") + name;
    roomAction(*window, QStringLiteral("Change &Topic"))->trigger();
    // A missing editor is recorded without ending the test, which is why the cancel step below
    // checks the pointer again.
    QLineEdit *topicEditor = page->topicWidget()->editor();
    EXPECT_TRUE(topicEditor);
    window->openInviteDialog();
    EXPECT_EQ(shownInviteDialogs(), QStringList({invitation}));
    window->searchAction()->trigger();
    EXPECT_EQ(searchPopups(), 1);

    // Nothing reaches a one-to-one page: the room page keeps its topic, state and dialog.
    if (topicEditor)
        page->topicWidget()->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
    // The flush completes any deferred deletion from the cancelled edit, so that the editor is
    // gone before the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(page->topicWidget()->editor());
    // The dialogs are hidden so that the empty list expected below shows that the one-to-one page
    // brought none back.
    for (InviteDialog *dialog : openDialogs<InviteDialog>())
        dialog->hide();
    focusElsewhere();
    window->onChannelActivated(bobJid);
    auto *person = qobject_cast<OneOnOneView *>(window->conversationPage(bobJid));
    ASSERT_TRUE(person);
    EXPECT_EQ(window->pages()->currentWidget(), person);
    EXPECT_TRUE(typingInto(person));
    // These are called directly because the menu entries are disabled on a one-to-one page and a
    // disabled action ignores a trigger. The calls thus test the window's own handling of a page
    // that is not a room.
    window->changeSubject();
    window->openInviteDialog();
    window->toggleRoomArchiveStatus();
    EXPECT_FALSE(page->topicWidget()->editor());
    EXPECT_TRUE(shownInviteDialogs().isEmpty());
    EXPECT_FALSE(page->room()->isArchived());
    EXPECT_EQ(archiveText(), QStringLiteral("&Archive"));
    EXPECT_TRUE(typingInto(person));
    // The lobby's menu invites to a room by its address, whatever page is current.
    window->openInviteDialogByJid(jid);
    EXPECT_EQ(shownInviteDialogs(), QStringList({invitation}));

    window->onChannelActivated(QStringLiteral("lobby"));
    // The room page keeps its popup in the stack, so the count is compared before and after
    // instead of with zero.
    const int popups = searchPopups();
    window->searchAction()->trigger();
    EXPECT_EQ(searchPopups(), popups);
}

// The Archive entry is disabled in a room Alice does not administer, so the test calls the
// window's method directly to get the request as far as the service. The refusal arrives later and
// must change neither the room nor the entry's text.
TEST_F(MainWindowDialogsTest, ARefusedArchiveLeavesTheRoomOpenAndTellsTheUser)
{
    ChatRoom *bobsRoom = bobsOpenRoom();
    ASSERT_TRUE(bobsRoom);
    window->onChannelActivated(bobsRoom->jid());
    ChatView *page = roomPage(bobsRoom->jid());
    ASSERT_TRUE(page);

    // Alice does not administer Bob's room: the service refuses.
    window->toggleRoomArchiveStatus();
    QMessageBox *box = nullptr;
    // The lambda stores each lookup in box, so when the wait succeeds the pointer is already set
    // for the checks below.
    ASSERT_TRUE(waitUntil([&] { return (box = window->findChild<QMessageBox *>(QStringLiteral("roomRequestRefusedBox"))); }));
    EXPECT_EQ(box->text(), QStringLiteral("Only the room's owner or an administrator may change this room."));
    EXPECT_FALSE(page->room()->isArchived());
    EXPECT_EQ(archiveText(), QStringLiteral("&Archive"));
    box->close();
}

TEST_F(MainWindowDialogsTest, PrivacyRenameAndDeleteAskThroughTheLobbyForTheCurrentRoom)
{
    const QString name = QStringLiteral("Administered ") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString jid = alice->roomJidForName(name);
    createThroughTheDialog(name, false);
    ASSERT_TRUE(waitUntil([&] { return alice->roomList()->contains(jid); }));
    // The menu entries act on the current page, so the new room must be in front before they are
    // triggered.
    ASSERT_EQ(window->pages()->currentWidget(), roomPage(jid));

    const struct {
        QString action;
        QString title;
    } cancelled[] = {
        {QStringLiteral("Change &Privacy..."), QStringLiteral("Change Room Privacy")},
        {QStringLiteral("&Rename..."), QStringLiteral("Rename the room '%1'").arg(name)},
    };
    for (const auto &c : cancelled) {
        SCOPED_TRACE(c.action.toStdString());
        // Each round needs a fresh object, made before the trigger: it answers one dialog, and the
        // trigger does not return until that dialog is closed.
        ModalCancel answer;
        roomAction(*window, c.action)->trigger();
        EXPECT_EQ(answer.title, c.title);
    }
    // Deleting comes last because it removes the room the other two entries worked on. Here the
    // box is confirmed, and the room leaves Alice's list once the service has acted.
    MessageBoxAnswer confirm;
    roomAction(*window, QStringLiteral("&Delete"))->trigger();
    EXPECT_EQ(confirm.title, QStringLiteral("Delete Room"));
    EXPECT_TRUE(waitUntil([&] { return !alice->roomList()->contains(jid); }));
}

TEST_F(MainWindowDialogsTest, ASecondOpenerCallRaisesTheOpenDialog)
{
    window->openJoinDialog();
    window->openCreateRoomDialog();
    window->openAboutDialog();
    // value(0) gives null for an empty list, which the loop below reports as a failure. The order
    // matters, as the later checks cast the entries by index.
    const QList<QWidget *> first{openDialogs<JoinRoomDialog>().value(0), openDialogs<CreateRoomDialog>().value(0),
                                 openDialogs<AboutDialog>().value(0)};
    for (QWidget *dialog : first) {
        ASSERT_TRUE(dialog);
        dialog->lower();
    }
    window->openJoinDialog();
    window->openCreateRoomDialog();
    window->openAboutDialog();
    // Comparing whole lists proves two things at once: the dialog is the same object as before,
    // and the second call made no other one, not even a hidden one.
    EXPECT_EQ(openDialogs<JoinRoomDialog>(), QList<JoinRoomDialog *>({qobject_cast<JoinRoomDialog *>(first[0])}));
    EXPECT_EQ(openDialogs<CreateRoomDialog>(), QList<CreateRoomDialog *>({qobject_cast<CreateRoomDialog *>(first[1])}));
    EXPECT_EQ(openDialogs<AboutDialog>(), QList<AboutDialog *>({qobject_cast<AboutDialog *>(first[2])}));
    for (QWidget *dialog : first)
        EXPECT_TRUE(dialog->isVisible());

    // The join dialog opens what was chosen. A room the session's start-up never opens: its page
    // is there only through the dialog.
    auto *join = qobject_cast<JoinRoomDialog *>(first[0]);
    // Were the page already there, the lookup after pressing Return would prove nothing about the
    // dialog.
    ASSERT_FALSE(window->conversationPage(secretJid));
    join->filterField()->setText(QStringLiteral("Secret"));
    QTest::keyClick(join->filterField(), Qt::Key_Return);
    ChatView *page = roomPage(secretJid);
    ASSERT_TRUE(page);
    EXPECT_EQ(window->pages()->currentWidget(), page);
    EXPECT_EQ(alice->tabModel()->currentJid(), secretJid);
}

TEST_F(MainWindowDialogsTest, TheSettingsDialogLeavesTheKeyboardWithTheCurrentPage)
{
    window->onChannelActivated(lobbyJid);
    auto *room = qobject_cast<TabContent *>(window->conversationPage(lobbyJid));
    ASSERT_TRUE(room);
    focusElsewhere();
    window->openSettingsDialog();
    SettingsDialog *dialog = openDialogs<SettingsDialog>().value(0);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    // The dialog may hold the real keyboard focus now, so this asks which widget the main window
    // itself remembers.
    EXPECT_TRUE(typingInto(room));
    // Closed, the dialog hands the keyboard back to the room's input.
    dialog->reject();
    // The window system need not activate the main window when the dialog closes, so the test asks
    // for it and waits. Only then does the application-wide focus say anything about the room's
    // input.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(QApplication::focusWidget(), room->webView()->input());

    // The lobby has no message input: the page itself takes the focus.
    window->onChannelActivated(QStringLiteral("lobby"));
    QWidget *lobby = window->pages()->currentWidget();
    focusElsewhere();
    window->openSettingsDialog();
    QWidget *focused = window->focusWidget();
    // A widget inside the lobby page counts as well, since the page may pass the focus on to a
    // child.
    EXPECT_TRUE(focused == lobby || lobby->isAncestorOf(focused)) << focused;
}

TEST_F(MainWindowDialogsTest, ClosingTheWindowTakesItsDialogsAlong)
{
    window->openSettingsDialog();
    window->openCreateRoomDialog();
    window->openAboutDialog();
    window->openJoinDialog();
    // A QPointer turns null when its widget is destroyed, so it can be checked after the window is
    // gone, when a plain pointer would dangle.
    const QList<QPointer<QWidget>> dialogs{openDialogs<SettingsDialog>().value(0), openDialogs<CreateRoomDialog>().value(0),
                                           openDialogs<AboutDialog>().value(0), openDialogs<JoinRoomDialog>().value(0)};
    for (const QPointer<QWidget> &dialog : dialogs)
        ASSERT_FALSE(dialog.isNull());
    // TearDown resets the same pointer again, which does nothing once it is empty.
    window.reset();
    // The class name is read only if the check fails, and in that case the dialog still exists.
    for (const QPointer<QWidget> &dialog : dialogs)
        EXPECT_TRUE(dialog.isNull()) << dialog->metaObject()->className();
}

// A service whose start-up data switches room creation off.
class NoRoomCreationTest : public ::testing::Test
{
};

// The service needs its own start-up options here, so the test builds the service, session and
// window itself. Being locals, they are destroyed in reverse order: the window first, then the
// session, and the service last.
TEST_F(NoRoomCreationTest, CreatingARoomOnlyExplainsWhy)
{
    ChatService service;
    ChatService::Options options;
    options.directoryFile =
        QString::fromStdString(test_paths::source("tests/zindle/qtwidget/no-room-creation-directory.json"));
    ASSERT_TRUE(service.start(options)) << service.errorText().toStdString();
    SessionEnvironment environment;
    environment.setServicePort(service.port());
    environment.trustOnly(service.caCertificates());
    auto alice = SessionEnvironment::makeSession();
    ASSERT_TRUE(signInAndLoad(*alice, aliceEmail, alicePassword));
    // The features are known after sign-in. This check makes sure the data file took effect, so
    // that the message box below is caused by the setting.
    ASSERT_FALSE(ServerConnection::serviceFeatures().createRooms);
    ZinMainWindow window;
    window.setServerConnection(alice.get());

    MessageBoxAnswer box;
    window.openCreateRoomDialog();
    EXPECT_EQ(box.title, QStringLiteral("Room creation is not allowed"));
    EXPECT_EQ(box.text, QStringLiteral("Only administrators can create rooms."));
    // Hidden dialogs would be found too, so the create dialog must not have been made at all.
    EXPECT_TRUE(openDialogs<CreateRoomDialog>().isEmpty());
}

} // namespace
