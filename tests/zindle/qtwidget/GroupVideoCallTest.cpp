// A room's group video between three signed-in clients of one process, each a main window with
// its call flow over the real media engine, through the local chat service and the local media
// service: each joins with the room page's button, sees the other two's cameras and a screen one
// of them shares; leaving ends the call for the leaver alone, and the last one is left alone.
// The call windows are kept as screenshots/group_video_*.png beside the test.
#include "tests/zindle/qtwidget/QuickItems.h"
#include "tests/zindle/support/CameraPattern.h"
#include "tests/zindle/support/InProcessCalls.h"
#include "tests/support/TestDeadline.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/qtwidget/CallManager.h"
#include "zindle/qtwidget/ZinMainWindow.h"
#include "zindle/qtwidget/tabcontent/ChatView.h"

#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

const QString lobbyJid = QStringLiteral("100_lobby@conference.localhost");
const QString lobbyScope = QStringLiteral("100_lobby");

struct Account {
    const char *name;
    const char *email;
    const char *password;
    const char *jid;
};

const Account accounts[] = {
    {"alice", "alice@example.com", "alice-demo-pw", "100_1@localhost"},
    {"bob", "bob@example.com", "bob-demo-pw", "100_2@localhost"},
    {"carol", "carol@example.com", "carol-demo-pw", "100_3@localhost"},
};

// The video item found by its object name, or inside the item of that name: a video item is
// named after the sink it renders.
QQuickItem *videoIn(CallWindow *window, const QString &name)
{
    QQuickItem *box = findItem(window->contentItem(), name);
    if (!box || box->inherits("TolvioQuickItem"))
        return box;
    for (QQuickItem *child : box->childItems())
        if (child->inherits("TolvioQuickItem"))
            return child;
    return nullptr;
}

bool renders(CallWindow *window, const QString &name)
{
    QQuickItem *video = videoIn(window, name);
    return video && video->isVisible() && video->property("rendering").toBool();
}

// The middle of the participant's video in the window; empty without one.
QRect middleOfVideo(CallWindow *window, const QString &jid)
{
    QQuickItem *video = videoIn(window, QStringLiteral("person ") + jid);
    if (!video)
        return QRect();
    const QRectF area = video->mapRectToScene(QRectF(0, 0, video->width(), video->height()));
    return QRectF(area.x() + area.width() / 4, area.y() + area.height() / 4, area.width() / 2, area.height() / 2)
        .toRect();
}

// The focused participant's box fills the focused area, the others' are thumbnails in the row.
bool boxesInPlace(CallWindow *window, const QSet<QString> &jids)
{
    const QQuickItem *focusArea = findItem(window->contentItem(), QStringLiteral("focusArea"));
    for (const QString &jid : jids) {
        const QQuickItem *box = findItem(window->contentItem(), QStringLiteral("person ") + jid);
        if (!box || !focusArea)
            return false;
        const bool focused = box->property("focused").toBool();
        const QSizeF size = focused ? focusArea->size() : QSizeF(162, 122);
        if (box->size() != size || (box->parentItem() == focusArea) != focused)
            return false;
    }
    return true;
}

QSet<QString> participants(CallWindow *window)
{
    QSet<QString> jids;
    for (const QVariant &person : window->remoteVideoSinks())
        jids << person.toMap().value(QStringLiteral("jid")).toString();
    return jids;
}

class GroupVideoCallTest : public ::testing::Test
{
protected:
    // One set of services for the program's tests: each signs its own clients in.
    static void SetUpTestSuite()
    {
        services = new InProcessCallServices;
        startFailure = services->start();
    }

    static void TearDownTestSuite()
    {
        delete services;
        services = nullptr;
    }

    // Every account signs in and opens the room's page, as from the room directory.
    void SetUp() override
    {
        ASSERT_TRUE(startFailure.isEmpty()) << startFailure.toStdString();
        for (const Account &account : accounts) {
            auto client = std::make_unique<CallClient>();
            ASSERT_TRUE(client->signIn(QString::fromLatin1(account.email), QString::fromLatin1(account.password)))
                << account.name << " did not sign in";
            client->window->show();
            client->window->onChannelActivated(lobbyJid);
            clients.push_back(std::move(client));
        }
        for (const auto &client : clients) {
            ASSERT_TRUE(
                waitUntil([&] { return page(*client) && page(*client)->room()->isJoined(); }, testTimeLeftMs()));
            ASSERT_TRUE(page(*client)->joinVideoButton());
        }
    }

    static ChatView *page(const CallClient &client) { return client.window->findChild<ChatView *>(lobbyJid); }

    // The room page's "Join Video Room".
    static void joinVideo(const CallClient &client)
    {
        QTest::mouseClick(page(client)->joinVideoButton(), Qt::LeftButton);
    }

    // Each client's state and streams, and the media service's output.
    std::string states() const
    {
        std::string text;
        for (std::size_t i = 0; i < clients.size(); ++i)
            text += std::string(accounts[i].name) + " " + clients[i]->report();
        return text + services->media().output().toStdString();
    }

    // The client is in the call with the others named, renders each one's camera in a box of its
    // own, whose picture it has shown, and shows one of them in the focused area.
    static bool seesCameras(const CallClient &client, const QSet<QString> &others, PicturesSeen &seen)
    {
        CallWindow *window = client.callWindow();
        if (!client.inState(CallWindow::InCall) || participants(window) != others)
            return false;
        QList<WindowArea> cameras;
        for (const QString &jid : others) {
            if (!renders(window, QStringLiteral("person ") + jid))
                return false;
            cameras << WindowArea{jid, window, middleOfVideo(window, jid)};
        }
        return seen.allOf(cameras) && others.contains(window->focusedJid()) && boxesInPlace(window, others);
    }

    // The others' cameras that stand still in the windows of the clients in the call, named;
    // empty when all move.
    std::string stillCameras() const
    {
        QList<WindowArea> areas;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            CallWindow *window = clients[i]->callWindow();
            if (!clients[i]->inState(CallWindow::InCall))
                continue;
            for (const QString &jid : participants(window))
                areas << WindowArea{QString::fromLatin1(accounts[i].name) + QStringLiteral(" of ") + jid, window,
                                    middleOfVideo(window, jid)};
        }
        const QStringList still = stillPictures(areas, CameraPattern::kMovesOfAStream, testTimeLeftMs());
        return still.join(QStringLiteral(", ")).toStdString();
    }

    // The screen another participant shares fills the focused area, the cameras wait in the row.
    static bool seesSharedScreen(const CallClient &client)
    {
        CallWindow *window = client.callWindow();
        return client.inState(CallWindow::InCall) && !window->screenShareVideoSink().isEmpty()
               && renders(window, window->screenShareVideoSink()) && boxesInPlace(window, participants(window));
    }

    static InProcessCallServices *services;
    static QString startFailure;
    std::vector<std::unique_ptr<CallClient>> clients;
};

InProcessCallServices *GroupVideoCallTest::services = nullptr;
QString GroupVideoCallTest::startFailure;

TEST_F(GroupVideoCallTest, ThreeJoinSeeEachOtherAndASharedScreenAndLeaveOneByOne)
{
    CallClient &alice = *clients[0];
    CallClient &bob = *clients[1];
    CallClient &carol = *clients[2];
    const QString aliceJid = QString::fromLatin1(accounts[0].jid);
    const QString bobJid = QString::fromLatin1(accounts[1].jid);
    const QString carolJid = QString::fromLatin1(accounts[2].jid);

    // Alice starts the room's video and is alone in it, with the room as the call's peer.
    joinVideo(alice);
    ASSERT_TRUE(waitUntil([&] { return alice.callWindow() && alice.callWindow()->scope() == lobbyScope; },
                          testTimeLeftMs()))
        << states();
    EXPECT_EQ(alice.callWindow()->callState(), CallWindow::ForeverAlone);
    EXPECT_EQ(alice.callWindow()->theirJid(), lobbyJid);
    EXPECT_TRUE(alice.callWindow()->isGroupCall());
    EXPECT_TRUE(alice.calls->hasActiveCall());

    // Bob and Carol join: each sees the other two.
    joinVideo(bob);
    joinVideo(carol);
    ASSERT_TRUE(waitUntil(
        [&] {
            return alice.inState(CallWindow::InCall) && bob.inState(CallWindow::InCall)
                   && carol.inState(CallWindow::InCall);
        },
        testTimeLeftMs()))
        << states();
    for (const auto &client : clients)
        client->measureStreams();
    PicturesSeen seen;
    ASSERT_TRUE(waitUntil(
        [&] {
            return seesCameras(alice, {bobJid, carolJid}, seen) && seesCameras(bob, {aliceJid, carolJid}, seen)
                   && seesCameras(carol, {aliceJid, bobJid}, seen);
        },
        testTimeLeftMs()))
        << states();
    EXPECT_EQ(stillCameras(), "");
    for (std::size_t i = 0; i < clients.size(); ++i) {
        EXPECT_EQ(clients[i]->callWindow()->scope(), lobbyScope);
        keepScreenshot(clients[i]->callWindow(), QStringLiteral("group_video_%1").arg(QString::fromLatin1(accounts[i].name)));
    }

    // Carol shares a source of the engine's list (her display's screen and windows); the screen
    // takes the focused area of the others.
    QSignalSpy sources(carol.callWindow(), &CallWindow::screenResults);
    carol.callWindow()->queryScreenShares();
    ASSERT_TRUE(waitUntil([&] { return !sources.isEmpty(); }, testTimeLeftMs()));
    const QVariantList screens = sources.at(0).at(0).toList();
    ASSERT_FALSE(screens.isEmpty());
    carol.callWindow()->startSharing(screens.first().toMap().value(QStringLiteral("id")).toString());
    ASSERT_TRUE(waitUntil([&] { return seesSharedScreen(alice) && seesSharedScreen(bob); }, testTimeLeftMs()))
        << states();
    keepScreenshot(alice.callWindow(), QStringLiteral("group_video_shared_screen_alice"));
    keepScreenshot(bob.callWindow(), QStringLiteral("group_video_shared_screen_bob"));

    // Carol leaves while sharing: her call is over; Alice and Bob keep theirs, see each other
    // again and no longer the screen.
    carol.callWindow()->hangUp();
    EXPECT_EQ(carol.callWindow()->callState(), CallWindow::MeHungUp);
    EXPECT_FALSE(carol.calls->hasActiveCall());
    PicturesSeen seenByTwo;
    ASSERT_TRUE(waitUntil(
        [&] { return seesCameras(alice, {bobJid}, seenByTwo) && seesCameras(bob, {aliceJid}, seenByTwo); },
        testTimeLeftMs()))
        << states();
    EXPECT_EQ(stillCameras(), "");
    EXPECT_TRUE(alice.callWindow()->screenShareVideoSink().isEmpty());
    EXPECT_TRUE(bob.callWindow()->screenShareVideoSink().isEmpty());

    // Bob leaves: Alice is alone again, still in the call.
    bob.callWindow()->hangUp();
    EXPECT_FALSE(bob.calls->hasActiveCall());
    ASSERT_TRUE(waitUntil([&] { return alice.inState(CallWindow::ForeverAlone); }, testTimeLeftMs())) << states();
    EXPECT_TRUE(alice.calls->hasActiveCall());

    // The last one leaves.
    alice.callWindow()->hangUp();
    EXPECT_EQ(alice.callWindow()->callState(), CallWindow::MeHungUp);
    for (std::size_t i = 0; i < clients.size(); ++i)
        EXPECT_FALSE(clients[i]->calls->hasActiveCall()) << accounts[i].name << " " << clients[i]->stateText();
}

} // namespace
