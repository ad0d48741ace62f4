// The main window's room menu and dialog openers with Alice's session on the local chat service.
// The room pages stand in for the real ones: the window reaches pages by slot name, and the
// window below makes and shows them the way the session wiring does.
#include "zindle/qtwidget/ZinMainWindow.h"

#include "tests/service/ChatServiceTest.h"
#include "tests/zindle/qtwidget/tabcontent/MessageBoxAnswer.h"
#include "tests/zindle/support/SessionFixture.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/conversations/ChatRoom.h"
#include "zindle/common/roomnrostermodels/RoomListModel.h"
#include "zindle/qtwidget/Lobby.h"
#include "zindle/qtwidget/dialogs/AboutDialog.h"
#include "zindle/qtwidget/dialogs/CreateRoomDialog.h"
#include "zindle/qtwidget/dialogs/JoinRoomDialog.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

const QString lobbyJid = QStringLiteral("100_lobby@conference.localhost");
const QString secretJid = QStringLiteral("100_secret@conference.localhost");

// Records what the window asked of it.
class RoomPage : public QWidget
{
    Q_OBJECT

public:
    explicit RoomPage(const QString &jid) { setObjectName(jid); }
    QStringList calls;

public slots:
    void focusInput() { calls << QStringLiteral("focusInput"); }
    void editTopic() { calls << QStringLiteral("editTopic"); }
    void setRoomArchived(bool archived) { calls << (archived ? QStringLiteral("archived") : QStringLiteral("unarchived")); }
    void showInviteDialog() { calls << QStringLiteral("showInviteDialog"); }
    void openSearch() { calls << QStringLiteral("openSearch"); }
};

class WindowWithPages : public ZinMainWindow
{
    Q_OBJECT

public:
    Q_INVOKABLE QWidget *createChatView(ChatRoom *room) { return addPage(room->jid()); }

    RoomPage *addPage(const QString &jid)
    {
        auto *page = new RoomPage(jid);
        addConversationPage(page);
        return page;
    }
    RoomPage *page(const QString &jid) const { return pages()->findChild<RoomPage *>(jid); }
    void show(QWidget *page) { pages()->setCurrentWidget(page); }

    QStringList activated;

public slots:
    void onChannelActivated(const QString &jid)
    {
        activated << jid;
        if (RoomPage *shown = page(jid))
            show(shown);
    }
};

// Notes the title of the next modal dialog and cancels it.
class ModalCancel
{
public:
    ModalCancel()
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog)
                return;
            m_poll.stop();
            title = dialog->windowTitle();
            QMetaObject::invokeMethod(dialog, "reject");
        });
        m_poll.start(10);
    }

    QString title;

private:
    QTimer m_poll;
};

struct Actions {
    bool invite, archive, topic, privacy, remove, rename;
    bool operator==(const Actions &other) const
    {
        return std::tie(invite, archive, topic, privacy, remove, rename)
               == std::tie(other.invite, other.archive, other.topic, other.privacy, other.remove, other.rename);
    }
};

std::ostream &operator<<(std::ostream &out, const Actions &a)
{
    return out << "invite " << a.invite << " archive " << a.archive << " topic " << a.topic << " privacy " << a.privacy
               << " delete " << a.remove << " rename " << a.rename;
}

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
    QList<Dialog *> dialogs;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<Dialog *>(widget))
            dialogs << dialog;
    return dialogs;
}

class MainWindowDialogsTest : public ChatServiceTest
{
protected:
    void SetUp() override
    {
        ChatServiceTest::SetUp();
        QApplication::setQuitOnLastWindowClosed(false);
        m_environment.setServicePort(service().port());
        m_environment.trustOnly(service().caCertificates());
        alice = SessionEnvironment::makeSession();
        ASSERT_TRUE(signInAndLoad(*alice, aliceEmail, alicePassword));
        window = std::make_unique<WindowWithPages>();
        window->setServerConnection(alice.get());
    }
    void TearDown() override
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog *>(widget))
                widget->deleteLater();
        // Pages go before the window, as on sign-out: the window follows their destruction.
        if (window)
            qDeleteAll(window->pages()->findChildren<RoomPage *>());
        window.reset();
        alice.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::setQuitOnLastWindowClosed(true);
    }

    Actions actions() const
    {
        const auto on = [this](const char *text) { return roomAction(*window, QString::fromLatin1(text))->isEnabled(); };
        return {on("&Invite Users..."), roomAction(*window, QStringLiteral("&Archive"))
                                            ? on("&Archive") : on("Un&archive"),
                on("Change &Topic"), on("Change &Privacy..."), on("&Delete"), on("&Rename...")};
    }
    QString archiveText() const
    {
        return roomAction(*window, QStringLiteral("&Archive")) ? QStringLiteral("&Archive") : QStringLiteral("Un&archive");
    }

    // Fills the create-room dialog the window opened and presses Create.
    void createThroughTheDialog(const QString &name, bool isPrivate)
    {
        window->openCreateRoomDialog();
        const QList<CreateRoomDialog *> dialogs = openDialogs<CreateRoomDialog>();
        ASSERT_EQ(dialogs.size(), 1);
        CreateRoomDialog *dialog = dialogs.first();
        QLineEdit *nameField = dialog->findChildren<QLineEdit *>(QStringLiteral("adgInput")).first();
        nameField->clear();
        QTest::keyClicks(nameField, name);
        dialog->findChild<QRadioButton *>(isPrivate ? QStringLiteral("privateRadioButton") : QStringLiteral("openRadioButton"))
            ->click();
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    }

    SessionEnvironment m_environment;
    std::unique_ptr<ServerConnection> alice;
    std::unique_ptr<WindowWithPages> window;
};

TEST_F(MainWindowDialogsTest, RoomActionsFollowTheCurrentPage)
{
    // Bob's open room, which Alice does not administer; Alice owns the lobby; the secret room is
    // Bob's, private and archived.
    auto bobSession = SessionEnvironment::makeSession();
    ASSERT_TRUE(signInAndLoad(*bobSession, QStringLiteral("bob@example.com"), QStringLiteral("bob-demo-pw")));
    ChatRoom *bobsRoom = bobSession->createRoom(QStringLiteral("Bobs ") + QUuid::createUuid().toString(QUuid::Id128).left(8),
                                                QString(), ZinDiscoveryItem::Public);
    ASSERT_TRUE(bobsRoom);
    ASSERT_TRUE(waitUntil([&] { return alice->roomList()->contains(bobsRoom->jid()); }));

    const Actions none{false, false, false, false, false, false};
    const Actions all{true, true, true, true, true, true};
    const struct {
        QString jid;
        Actions expected;
        QString archiveText;
    } cases[] = {
        {bobsRoom->jid(), {true, false, true, false, false, false}, QStringLiteral("&Archive")},
        {lobbyJid, all, QStringLiteral("&Archive")},
        {secretJid, {false, false, true, false, false, false}, QStringLiteral("Un&archive")},
        // A one-to-one page: no room action.
        {QStringLiteral("100_3@localhost"), none, QStringLiteral("&Archive")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.jid.toStdString());
        RoomPage *page = window->addPage(c.jid);
        window->show(page);
        EXPECT_EQ(actions(), c.expected);
        EXPECT_EQ(archiveText(), c.archiveText);
        EXPECT_EQ(page->calls, QStringList({QStringLiteral("focusInput")}));
    }

    // The lobby and the search page leave the actions as they were.
    window->show(window->page(bobsRoom->jid()));
    const Actions onBobsRoom = actions();
    window->show(window->findChild<Lobby *>());
    EXPECT_EQ(actions(), onBobsRoom);
    window->show(window->addPage(QStringLiteral("searchie")));
    EXPECT_EQ(actions(), onBobsRoom);
}

TEST_F(MainWindowDialogsTest, ACreatedRoomEnablesEveryActionReachesOthersAndAPrivateOneAsksForInvitees)
{
    auto bob = SessionEnvironment::makeSession();
    ASSERT_TRUE(signInAndLoad(*bob, QStringLiteral("bob@example.com"), QStringLiteral("bob-demo-pw")));
    for (bool isPrivate : {false, true}) {
        SCOPED_TRACE(isPrivate);
        const QString name = QStringLiteral("Fresh ") + QUuid::createUuid().toString(QUuid::Id128).left(8);
        const QString jid = alice->roomJidForName(name);
        window->activated.clear();
        createThroughTheDialog(name, isPrivate);
        ASSERT_TRUE(window->page(jid));
        EXPECT_EQ(window->activated, QStringList({jid}));
        EXPECT_EQ(window->pages()->currentWidget(), window->page(jid));
        // Before the directory lists the room as Alice's.
        EXPECT_EQ(actions(), (Actions{true, true, true, true, true, true}));
        EXPECT_EQ(window->page(jid)->calls.contains(QStringLiteral("showInviteDialog")), isPrivate);
        ASSERT_TRUE(waitUntil([&] { return bob->roomList()->contains(jid); }));
        EXPECT_EQ(bob->roomList()->roomValue(jid, RoomListModel::PrivacyRole).toInt(), isPrivate ? 2 : 1);
    }

    // The same name again: refused with a box, no page.
    MessageBoxAnswer box;
    window->onCreateRoomRequested(QStringLiteral("Lobby"), QString(), 1);
    EXPECT_EQ(box.title, QStringLiteral("Room not created"));
    EXPECT_EQ(box.text, QStringLiteral("A room with that name already exists."));
}

TEST_F(MainWindowDialogsTest, ArchivingSwitchesTheActionTextAtOnceAndTellsThePage)
{
    const QString name = QStringLiteral("Archive ") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString jid = alice->roomJidForName(name);
    createThroughTheDialog(name, false);
    ASSERT_TRUE(waitUntil([&] { return alice->roomList()->contains(jid); }));
    RoomPage *page = window->page(jid);
    ASSERT_TRUE(page);
    page->calls.clear();

    roomAction(*window, QStringLiteral("&Archive"))->trigger();
    EXPECT_EQ(archiveText(), QStringLiteral("Un&archive"));
    EXPECT_EQ(page->calls, QStringList({QStringLiteral("archived")}));
    ASSERT_TRUE(waitUntil([&] { return alice->roomList()->roomValue(jid, RoomListModel::ArchivedRole).toBool(); }));

    roomAction(*window, QStringLiteral("Un&archive"))->trigger();
    EXPECT_EQ(archiveText(), QStringLiteral("&Archive"));
    EXPECT_EQ(page->calls, QStringList({QStringLiteral("archived"), QStringLiteral("unarchived")}));
    EXPECT_TRUE(waitUntil([&] { return !alice->roomList()->roomValue(jid, RoomListModel::ArchivedRole).toBool(); }));

    // The topic and invite entries reach the room page; nothing reaches a one-to-one page.
    roomAction(*window, QStringLiteral("Change &Topic"))->trigger();
    window->openInviteDialog();
    EXPECT_EQ(page->calls.mid(2), QStringList({QStringLiteral("editTopic"), QStringLiteral("showInviteDialog")}));
    RoomPage *person = window->addPage(QStringLiteral("100_2@localhost"));
    window->show(person);
    window->changeSubject();
    window->openInviteDialog();
    window->toggleRoomArchiveStatus();
    EXPECT_EQ(person->calls, QStringList({QStringLiteral("focusInput")}));
    // The lobby's menu invites to a room by its address, whatever page is current.
    window->openInviteDialogByJid(jid);
    EXPECT_EQ(page->calls.last(), QStringLiteral("showInviteDialog"));
}

TEST_F(MainWindowDialogsTest, PrivacyRenameAndDeleteAskThroughTheLobbyForTheCurrentRoom)
{
    const QString name = QStringLiteral("Administered ") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString jid = alice->roomJidForName(name);
    createThroughTheDialog(name, false);
    ASSERT_TRUE(waitUntil([&] { return alice->roomList()->contains(jid); }));

    const struct {
        QString action;
        QString title;
    } cancelled[] = {
        {QStringLiteral("Change &Privacy..."), QStringLiteral("Change Room Privacy")},
        {QStringLiteral("&Rename..."), QStringLiteral("Rename the room '%1'").arg(name)},
    };
    for (const auto &c : cancelled) {
        SCOPED_TRACE(c.action.toStdString());
        ModalCancel answer;
        roomAction(*window, c.action)->trigger();
        EXPECT_EQ(answer.title, c.title);
    }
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
    const QList<QWidget *> first{openDialogs<JoinRoomDialog>().value(0), openDialogs<CreateRoomDialog>().value(0),
                                 openDialogs<AboutDialog>().value(0)};
    for (QWidget *dialog : first) {
        ASSERT_TRUE(dialog);
        dialog->lower();
    }
    window->openJoinDialog();
    window->openCreateRoomDialog();
    window->openAboutDialog();
    EXPECT_EQ(openDialogs<JoinRoomDialog>(), QList<JoinRoomDialog *>({qobject_cast<JoinRoomDialog *>(first[0])}));
    EXPECT_EQ(openDialogs<CreateRoomDialog>(), QList<CreateRoomDialog *>({qobject_cast<CreateRoomDialog *>(first[1])}));
    EXPECT_EQ(openDialogs<AboutDialog>(), QList<AboutDialog *>({qobject_cast<AboutDialog *>(first[2])}));
    for (QWidget *dialog : first)
        EXPECT_TRUE(dialog->isVisible());

    // The join dialog opens what was chosen and publishes the open conversations.
    // The session's own start-up may activate the lobby page meanwhile; only the room counts.
    auto *join = qobject_cast<JoinRoomDialog *>(first[0]);
    window->activated.clear();
    join->filterField()->setText(QStringLiteral("Lobby"));
    QTest::keyClick(join->filterField(), Qt::Key_Return);
    EXPECT_EQ(window->activated.count(lobbyJid), 1);
}

// A service whose start-up data switches room creation off.
class NoRoomCreationTest : public ::testing::Test
{
};

TEST_F(NoRoomCreationTest, CreatingARoomOnlyExplainsWhy)
{
    ChatService service;
    ChatService::Options options;
    options.directoryFile = QStringLiteral(TEST_ROOT "/zindle/qtwidget/no-room-creation-directory.json");
    ASSERT_TRUE(service.start(options)) << service.errorText().toStdString();
    SessionEnvironment environment;
    environment.setServicePort(service.port());
    environment.trustOnly(service.caCertificates());
    auto alice = SessionEnvironment::makeSession();
    ASSERT_TRUE(signInAndLoad(*alice, aliceEmail, alicePassword));
    ASSERT_FALSE(ServerConnection::serviceFeatures().createRooms);
    WindowWithPages window;
    window.setServerConnection(alice.get());

    MessageBoxAnswer box;
    window.openCreateRoomDialog();
    EXPECT_EQ(box.title, QStringLiteral("Room creation is not allowed"));
    EXPECT_EQ(box.text, QStringLiteral("Only administrators can create rooms."));
    EXPECT_TRUE(openDialogs<CreateRoomDialog>().isEmpty());
}

} // namespace

#include "MainWindowDialogsTest.moc"
