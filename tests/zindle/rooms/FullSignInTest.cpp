// The whole sign-in to Loaded through the real start-up data, roster and room list; then the
// service restarts behind a relay, and the session comes back with its rooms and chats.
#include "tests/service/ChatService.h"
#include "tests/zindle/rooms/TwoSessions.h"
#include "tests/zindle/session/RelayedServiceTest.h"
#include "tests/zindle/support/SessionFixture.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/conversations/OneToOne.h"
#include "zindle/common/roomnrostermodels/RoomListModel.h"
#include "zindle/common/roomnrostermodels/RosterModel.h"
#include "zindle/xmpp/ZinMucManager.h"
#include "zindle/xmpp/ZinMucRoom.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Both helpers wait and report through their return value, so a test chooses whether a failure
// ends it. The rest comes from the base fixture: a service whose address stays usable for a
// session across restarts, because the relay is pointed at the new port.
class FullSignInTest : public RelayedServiceTest
{
protected:
    // The loss of the connection has to be seen before the service starts again. Otherwise the
    // wait for LoadedState could be met by the state left from the old connection, and the test
    // would go on before any reconnect.
    bool restartService(ServerConnection &session)
    {
        m_chat.service.stop();
        if (!waitUntil([&] { return !session.isConnected(); }) || !m_chat.startAgain(session))
            return false;
        return waitForState(session, ServerConnection::LoadedState, 30000);
    }

    static bool historyShown(ServerConnection &session, const QString &roomJid)
    {
        // The room is looked up afresh on each poll, because the manager gives null until it has
        // the room; no ZinMucRoom pointer is kept from one poll to the next.
        return waitUntil([&] {
            ZinMucRoom *room = session.client()->zinMucManager()->room(roomJid);
            return room && room->haveBacklog();
        });
    }
};

TEST_F(FullSignInTest, ReconnectRejoinsRoomsReloadsChatsAndShowsNothingTwice)
{
    auto session = SessionEnvironment::makeSession();
    ASSERT_TRUE(signInAndLoad(*session, aliceEmail, alicePassword));
    EXPECT_EQ(session->fullName(), QStringLiteral("Alice Archer"));
    EXPECT_EQ(session->myMentionName(), QStringLiteral("alice"));
    EXPECT_TRUE(session->roomList()->contains(lobbyJid));
    EXPECT_GE(session->roster()->rowCount(), 2);

    // This pointer is used again after the restart, so the test also requires that the reconnect
    // rejoins the same ChatRoom object.
    ChatRoom *room = session->roomList()->joinRoom(lobbyJid);
    // The page is attached before any wait runs the event loop, so history that arrives during the
    // waits is recorded from its first block.
    RoomPage roomPage(room);
    ASSERT_TRUE(historyShown(*session, lobbyJid));
    OneToOne *chat = session->startOneToOne(bobJid);
    RoomPage chatPage(chat);
    ASSERT_TRUE(waitUntil([&] { return chat->initialBacklogDone(); }));

    ASSERT_TRUE(restartService(*session));
    EXPECT_TRUE(session->roomList()->contains(lobbyJid));
    ASSERT_TRUE(historyShown(*session, lobbyJid));
    EXPECT_TRUE(room->isJoined());
    ASSERT_TRUE(waitUntil([&] { return chat->initialBacklogDone(); }));
    EXPECT_EQ(roomPage.cleared, 0); // the rejoin keeps the page
    EXPECT_EQ(chatPage.cleared, 1); // reload

    XmppTestClient bob(m_chat.service, QStringLiteral("bob@example.com"), QStringLiteral("bob-demo-pw"));
    ASSERT_TRUE(bob.connectAndWait());
    QXmppMessage fromBob(QString(), aliceJid, QStringLiteral("bob after restart"));
    fromBob.setType(QXmppMessage::Chat);
    bob.client->sendPacket(fromBob);
    QStringList echoed;
    // Connected before the message is sent, so its echo cannot be missed. The signal carries the
    // id that sendMessage returned, which is how the echo is matched.
    QObject::connect(room, &Conversation::updateMessage, [&](const QString &id, const QString &) { echoed << id; });
    const QString sent = room->sendMessage(QStringLiteral("room after restart"));
    // Waiting for more than zero only establishes arrival; the exact counts are checked at the
    // end, when a repeated message would show as 2.
    ASSERT_TRUE(waitUntil([&] { return chatPage.count(QStringLiteral("bob after restart")) > 0; }));
    ASSERT_TRUE(waitUntil([&] { return echoed.contains(sent); }));

    // A second reload of the chat shows its history again, each message once.
    chat->reloadHistory();
    ASSERT_TRUE(waitUntil([&] { return chat->initialBacklogDone(); }));
    // The page empties its html on clearBacklog, so this one copy comes from the reloaded history.
    // Had the reload added to the old page, the count would be 2.
    EXPECT_EQ(chatPage.count(QStringLiteral("bob after restart")), 1);
    // The room page was not reloaded here, so a count of 1 means that the echo updated the line
    // shown at sending and did not append another.
    EXPECT_EQ(roomPage.count(QStringLiteral("room after restart")), 1);
}

// Requests made while the service is down cannot be answered on the stream they were written
// to: the session asks again once it is back, without waiting for the page to ask.
TEST_F(FullSignInTest, HistoryAskedForDuringAnOutageComesOnceTheServiceIsBack)
{
    auto session = SessionEnvironment::makeSession();
    ASSERT_TRUE(signInAndLoad(*session, aliceEmail, alicePassword));
    ChatRoom *room = session->roomList()->joinRoom(lobbyJid);
    ASSERT_TRUE(historyShown(*session, lobbyJid));
    OneToOne *chat = session->startOneToOne(bobJid);
    ASSERT_TRUE(waitUntil([&] { return chat->initialBacklogDone(); }));
    // Attached after the first history is shown, so it counts only the older page asked for below.
    QSignalSpy olderRoomPages(room, &Conversation::prependMessage);

    m_chat.service.stop();
    ASSERT_TRUE(waitUntil([&] { return !session->isConnected(); }));
    // Three cases are set up while the service is down: an older page for a room, an older page
    // for a chat, and a chat that has never loaded any history.
    room->retrieveMoreBacklog();
    chat->retrieveMoreBacklog();
    OneToOne *openedOffline = session->startOneToOne(carolJid);
    ASSERT_TRUE(m_chat.startAgain(*session));
    ASSERT_TRUE(waitForState(*session, ServerConnection::LoadedState, 30000));

    EXPECT_TRUE(waitUntil([&] { return olderRoomPages.count() == 1; }));
    // A request left marked as pending after its answer would be the sign of one that was lost
    // with the old connection.
    EXPECT_FALSE(room->historyRequestPending());
    for (OneToOne *oneToOne : {chat, openedOffline}) {
        EXPECT_TRUE(waitUntil([&] { return oneToOne->initialBacklogDone(); })) << oneToOne->jid().toStdString();
        EXPECT_FALSE(oneToOne->historyRequestPending());
    }
}

TEST_F(FullSignInTest, RoomHistoryOutlivesARestartOfTheService)
{
    auto alice = SessionEnvironment::makeSession();
    ASSERT_TRUE(signInAndLoad(*alice, aliceEmail, alicePassword));
    ChatRoom *room = alice->roomList()->joinRoom(lobbyJid);
    ASSERT_TRUE(historyShown(*alice, lobbyJid));
    QStringList echoed;
    QObject::connect(room, &Conversation::updateMessage, [&](const QString &id, const QString &) { echoed << id; });
    // Only the last id is awaited. Both messages go out on one stream in order, so the echo of the
    // second implies that the first was handled too.
    QString last;
    for (const QString &text : {QStringLiteral("kept one"), QStringLiteral("kept two")})
        last = room->sendMessage(text);
    ASSERT_TRUE(waitUntil([&] { return echoed.contains(last); }));

    // The same data directory, a new authority and port.
    m_chat.service.stop();
    // The service is started directly here, without a session to follow it, so the relay target
    // and the trusted authority must both be renewed by hand before Bob signs in.
    ASSERT_TRUE(m_chat.service.startAgain()) << m_chat.service.errorText().toStdString();
    m_chat.relay.setTarget(m_chat.service.port());
    m_environment.trustOnly(m_chat.service.caCertificates());

    // Bob's session is created after the restart and has seen nothing of the room, so what his
    // page shows must come from the history the service kept.
    auto bob = SessionEnvironment::makeSession();
    ASSERT_TRUE(signInAndLoad(*bob, QStringLiteral("bob@example.com"), QStringLiteral("bob-demo-pw")));
    ChatRoom *bobsRoom = bob->roomList()->joinRoom(lobbyJid);
    RoomPage page(bobsRoom);
    ASSERT_TRUE(historyShown(*bob, lobbyJid));
    EXPECT_EQ(page.count(QStringLiteral("kept one")), 1);
    EXPECT_EQ(page.count(QStringLiteral("kept two")), 1);
}

} // namespace
