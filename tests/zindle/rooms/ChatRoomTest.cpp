// Room conversations of two signed-in sessions on the local chat service.
#include "tests/zindle/rooms/TwoSessions.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/Settings.h"
#include "zindle/common/XmppClientSocket.h"
#include "zindle/common/roomnrostermodels/ParticipantsModel.h"
#include "zindle/common/roomnrostermodels/RoomListModel.h"
#include "zindle/common/roomnrostermodels/UserRoles.h"
#include "zindle/xmpp/ZinMucManager.h"
#include "zindle/xmpp/ZinMucRoom.h"
#include "zindle/xmpp/ZinXmppClient.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslSocket>
#include <QXmppMucManager.h>
#include <QXmppUtils.h>

#include <gtest/gtest.h>

namespace {

// Adds the steps that several room tests share to the two signed-in sessions, alice and bob.
// Answers come from the service through the event loop, so state is polled with waitUntil and not
// read straight after a call. The helpers return a bool for the test to assert, because the ASSERT
// macros cannot be used in a function that returns a value.
class ChatRoomTest : public TwoSessions
{
protected:
    // Drops the session's link at once, as a lost network does, and signs it in again; true
    // once the room's join-time history has come again.
    bool reconnect(ServerConnection &session, const QString &roomJid, const std::function<void()> &whileDown = {})
    {
        QSslSocket *socket = XmppClientSocket::of(*session.client());
        if (!socket)
            return false;
        // Abort throws away whatever is still buffered, so stanzas written just before are pushed
        // out first. The test that sends a message right before the drop relies on this.
        socket->flush();
        socket->abort();
        if (!waitUntil([&] { return !session.isConnected(); }))
            return false;
        // Runs only once the session has noticed the loss and before it signs in again, so
        // whatever it does is missed live and can reach the session only as history.
        if (whileDown)
            whileDown();
        session.reconnect();
        // The room is looked up anew on each poll and a null result counts as not there yet, so no
        // pointer from before the drop is used.
        return waitForState(session, ServerConnection::LoadedState) && waitUntil([&] {
                   ZinMucRoom *zinRoom = session.client()->zinMucManager()->room(roomJid);
                   return zinRoom && zinRoom->haveBacklog();
               });
    }

    // Sends the texts from the room and waits for the service's copy of the last.
    static bool say(ChatRoom *room, const QStringList &texts)
    {
        // Collects the ids of the copies that have come back. The wait is for the last id only, as
        // the texts are sent in order over one link.
        QStringList echoed;
        const auto connection = QObject::connect(room, &Conversation::updateMessage,
                                                 [&](const QString &id, const QString &) { echoed << id; });
        QString last;
        for (const QString &text : texts)
            last = room->sendMessage(text);
        const bool copied = waitUntil([&] { return echoed.contains(last); });
        // The lambda writes to a local list, so the connection must end with this call; the room
        // lives on and will report more copies.
        QObject::disconnect(connection);
        return copied;
    }

    // Carol's own client joins the room under the nick; true once the room has her.
    static bool joinAs(QXmppMucRoom *carolsRoom, const QString &nick)
    {
        // The spy exists before the join is sent, and each call has its own, so the count of 1
        // also holds when the same room object joins a second time.
        QSignalSpy joined(carolsRoom, &QXmppMucRoom::joined);
        carolsRoom->setNickName(nick);
        carolsRoom->join();
        return waitUntil([&] { return joined.count() == 1; });
    }

    static QStringList numbered(int first, int last)
    {
        QStringList texts;
        for (int n = first; n <= last; ++n)
            texts << QStringLiteral("line %1 ends").arg(n);
        return texts;
    }
};

// Follows a room from both sides: Alice creates it, Bob finds it in his directory, joins, and goes
// again. Each change is awaited in the session that did not cause it.
TEST_F(ChatRoomTest, CreateJoinAndLeave)
{
    ChatRoom *created = createRoom(QStringLiteral("Made"));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->privacy(), ZinDiscoveryItem::Public);
    // Bob's directory hears of it from the service.
    ASSERT_TRUE(waitUntil([&] { return bob->roomList()->contains(created->jid()); }));
    // Only the start of the name is compared, so anything that follows "Made" in the name does not
    // matter.
    EXPECT_TRUE(bob->roomList()->roomValue(created->jid(), RoomListModel::NameRole).toString().startsWith(QStringLiteral("Made")));

    ChatRoom *joined = joinAndWait(*bob, created->jid());
    ASSERT_TRUE(joined);
    EXPECT_TRUE(joined->isJoined());
    ASSERT_TRUE(waitUntil([&] { return created->participants()->containsBareJid(bobJid); }));

    delete joined; // closing the tab leaves the room
    EXPECT_TRUE(waitUntil([&] { return !created->participants()->containsBareJid(bobJid); }));
}

TEST_F(ChatRoomTest, JoinTimeHistoryIsOneBlockWhileALiveMessageNotifiesAtOnce)
{
    ChatRoom *room = createRoom(QStringLiteral("History"));
    ASSERT_TRUE(room);
    QStringList echoed;
    QObject::connect(room, &Conversation::updateMessage, [&](const QString &id, const QString &) { echoed << id; });
    QString last;
    for (const QString &text : {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")})
        last = room->sendMessage(text);
    // The three messages must be back from the service before Bob joins, so that they reach him as
    // history and not live.
    ASSERT_TRUE(waitUntil([&] { return echoed.contains(last); }));

    // Does not wait for the join to finish, because the page and the view have to be attached
    // before the history arrives.
    ChatRoom *bobsRoom = bob->roomList()->joinRoom(room->jid());
    RoomPage page(bobsRoom);
    RecordingView view;
    bobsRoom->setView(&view);
    ZinMucRoom *zinRoom = bob->client()->zinMucManager()->room(room->jid());
    // A message from the room while its history is still coming.
    QXmppMessage live(room->jid() + QStringLiteral("/Alice Archer"), QString(), QStringLiteral("<b>live</b> now"));
    // Only a group chat message is treated as said in the room.
    live.setType(QXmppMessage::GroupChat);
    // Emitted directly on the room, with no return to the event loop since the join, so the
    // history cannot have come in yet.
    emit bobsRoom->mucRoom()->messageReceived(live);
    // The view is told at once, with the sender's room address and the text without its markup.
    EXPECT_EQ(view.received, QStringList{room->jid() + QStringLiteral("/Alice Archer live now")});
    // The page gets nothing yet, since the message has to wait for the history it belongs behind.
    EXPECT_TRUE(page.appended.isEmpty());

    ASSERT_TRUE(waitUntil([&] { return zinRoom->haveBacklog(); }));
    // Three old messages and the live one arrive in a single append. The live one is searched by
    // "now", the part of its body outside the bold markup.
    ASSERT_EQ(page.appended.size(), 1) << page.appended.join(QStringLiteral("\n----\n")).toStdString();
    for (const QString &text : {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third"), QStringLiteral("now")})
        EXPECT_EQ(page.count(text), 1) << text.toStdString();
}

// Covers two uses of a message that comes back from the service: the sender's copy updates the
// block already shown, and a copy with "@alice" in it sets the mention flag of Alice's room.
TEST_F(ChatRoomTest, OwnMessageIsShownOnceAndAMentionMarksTheRoom)
{
    ChatRoom *room = createRoom(QStringLiteral("Mention"));
    ASSERT_TRUE(room);
    RoomPage page(room);
    QStringList updated;
    QObject::connect(room, &Conversation::updateMessage, [&](const QString &id, const QString &) { updated << id; });
    const QString id = room->sendMessage(QStringLiteral("said once"));
    // The count is taken after the service's copy has come, since a second block could only appear
    // then.
    ASSERT_TRUE(waitUntil([&] { return updated.contains(id); }));
    EXPECT_EQ(page.count(QStringLiteral("said once")), 1);

    // The mention name comes with the start-up data; the roster never lists the own account.
    EXPECT_EQ(alice->myMentionName(), QStringLiteral("alice"));
    ChatRoom *bobsRoom = joinAndWait(*bob, room->jid());
    ASSERT_TRUE(bobsRoom);
    bobsRoom->sendMessage(QStringLiteral("look here @alice"));
    EXPECT_TRUE(waitUntil([&] { return room->wasMentioned(); }));
}

// What the pattern's first group finds in the block that shows the text.
QString foundInBlockOf(const QString &pageHtml, const QString &text, const QRegularExpression &pattern)
{
    const int at = pageHtml.indexOf(text);
    // The nearest opening div before the text is the start of its block, and matching from there
    // skips the senders of earlier blocks. If the text is not on the page, the result is empty,
    // whatever this search finds.
    const int blockStart = pageHtml.lastIndexOf(QStringLiteral("<div "), at);
    return at < 0 ? QString() : pattern.match(pageHtml, blockStart).captured(1);
}

// Reads the sender from the name cell of the block. The page source is returned as it is, so two
// blanks in a nick stay two here.
QString senderShownFor(const QString &pageHtml, const QString &text)
{
    static const QRegularExpression name(QStringLiteral("<td class='nameBlock'><p><bdi>([^<]*)</bdi></p>"));
    return foundInBlockOf(pageHtml, text, name);
}

// The side ("me" or "them") of the block that shows the text.
QString sideShownFor(const QString &pageHtml, const QString &text)
{
    // The class may end after the side or go on with further names, so either a quote or a blank
    // may follow it.
    static const QRegularExpression side(QStringLiteral("class='chatBlock (me|them)[ ']"));
    return foundInBlockOf(pageHtml, text, side);
}

// Carol joins with Alice's name as her nick (two blanks, which the page shows as one). Both
// are the other side on Bob's page, Carol's message with an id as Alice's client sets one.
TEST_F(ChatRoomTest, ASenderIsNamedByTheAccountBehindTheNick)
{
    ChatRoom *room = createRoom(QStringLiteral("Names"));
    ASSERT_TRUE(room);
    ChatRoom *bobsRoom = joinAndWait(*bob, room->jid());
    ASSERT_TRUE(bobsRoom);
    RoomPage page(bobsRoom);

    XmppTestClient carol(service(), QStringLiteral("carol@example.com"), QStringLiteral("carol-demo-pw"));
    ASSERT_TRUE(carol.connectAndWait());
    // Carol works with the plain QXmpp room underneath, so nothing of the application's own room
    // handling shapes what she sends.
    QXmppMucRoom *carolsRoom = carol.client->zinMucManager()->addRoom(room->jid())->mucRoom();
    ASSERT_TRUE(joinAs(carolsRoom, QStringLiteral("Alice  Archer")));
    // The message is built by hand to give it an id of its own. The sender is left empty for the
    // service to fill in.
    QXmppMessage fromCarol(QString(), room->jid(), QStringLiteral("trust me"));
    fromCarol.setType(QXmppMessage::GroupChat);
    fromCarol.setId(QStringLiteral("carol-1"));
    carol.client->sendPacket(fromCarol);
    room->sendMessage(QStringLiteral("really me"));
    // The two messages come from different links, so their order is open and both are awaited
    // together.
    ASSERT_TRUE(waitUntil([&] { return page.count(QStringLiteral("trust me")) == 1 && page.count(QStringLiteral("really me")) == 1; }));
    // The account name comes first and the nick follows in brackets, since they differ. Alice's
    // nick is her account name and is shown alone.
    EXPECT_EQ(senderShownFor(page.html, QStringLiteral("trust me")), QStringLiteral("Carol Cook (Alice  Archer)"))
        << page.html.toStdString();
    EXPECT_EQ(senderShownFor(page.html, QStringLiteral("really me")), QStringLiteral("Alice Archer"));
    EXPECT_TRUE(page.html.contains(QStringLiteral("id='carol-1'")));
    EXPECT_EQ(sideShownFor(page.html, QStringLiteral("trust me")), QStringLiteral("them"));
    // Bob wrote neither message, so the id that Carol set must not make hers look like his own.
    EXPECT_EQ(sideShownFor(page.html, QStringLiteral("really me")), QStringLiteral("them"));
}

// The name an info line opens with.
QString lineNamed(const QStringList &lines, const QString &text)
{
    static const QRegularExpression name(QStringLiteral("<p class='msgText'><bdi>([^<]*)</bdi>"));
    const QStringList found = lines.filter(text);
    // Takes the newest line with the text, because a page may hold several join lines. An empty
    // result means that there was none.
    return found.isEmpty() ? QString() : name.match(found.last()).captured(1);
}

// Carol takes Bob's name while he is away, leaves, and comes back with Alice's: the people
// list, the join and leave lines, her messages and the history Bob gets later all name her
// account, with the borrowed nick beside it.
TEST_F(ChatRoomTest, ABorrowedNickShowsBesideTheAccountEverywhere)
{
    ChatRoom *room = createRoom(QStringLiteral("Borrowed"));
    ASSERT_TRUE(room);
    RoomPage page(room);
    XmppTestClient carol(service(), QStringLiteral("carol@example.com"), QStringLiteral("carol-demo-pw"));
    ASSERT_TRUE(carol.connectAndWait());
    QXmppMucRoom *carolsRoom = carol.client->zinMucManager()->addRoom(room->jid())->mucRoom();
    // Bob has not joined this room yet, so his name is free to take as a nick.
    ASSERT_TRUE(joinAs(carolsRoom, QStringLiteral("Bob Baker")));
    ASSERT_TRUE(waitUntil([&] { return room->participants()->containsBareJid(carolJid); }));
    carolsRoom->sendMessage(QStringLiteral("as bob"));
    ASSERT_TRUE(waitUntil([&] { return page.count(QStringLiteral("as bob")) == 1; }));
    carolsRoom->leave();
    // The list is asked by bare jid, so it follows Carol's account whatever nick she uses.
    ASSERT_TRUE(waitUntil([&] { return !room->participants()->containsBareJid(carolJid); }));
    const QString asBob = QStringLiteral("Carol Cook (Bob Baker)");
    EXPECT_EQ(senderShownFor(page.html, QStringLiteral("as bob")), asBob) << page.html.toStdString();
    EXPECT_EQ(lineNamed(page.infoLines, QStringLiteral("joined the room.")), asBob);
    EXPECT_EQ(lineNamed(page.infoLines, QStringLiteral("left the room.")), asBob);

    // Bob's join-time history names the sender who has left by her account.
    ChatRoom *bobsRoom = bob->roomList()->joinRoom(room->jid());
    ASSERT_TRUE(bobsRoom);
    // Attached before the history can arrive, as in the history test above.
    RoomPage bobsPage(bobsRoom);
    // Carol is no longer in the room, so the people list cannot supply her name; the history has
    // to be enough.
    ASSERT_TRUE(waitUntil([&] { return bobsPage.count(QStringLiteral("as bob")) == 1; }));
    EXPECT_EQ(senderShownFor(bobsPage.html, QStringLiteral("as bob")), asBob) << bobsPage.html.toStdString();
    bobsRoom->sendMessage(QStringLiteral("the real bob"));
    ASSERT_TRUE(waitUntil([&] { return bobsPage.count(QStringLiteral("the real bob")) == 1; }));
    // Here the nick and the account agree, so no brackets follow the name, even though Carol wrote
    // under the same nick before.
    EXPECT_EQ(senderShownFor(bobsPage.html, QStringLiteral("the real bob")), QStringLiteral("Bob Baker"));

    // The same room object joins again under another nick, this time while Bob is present to see
    // the line.
    ASSERT_TRUE(joinAs(carolsRoom, QStringLiteral("Alice  Archer")));
    ASSERT_TRUE(waitUntil([&] { return bobsRoom->participants()->containsBareJid(carolJid); }));
    EXPECT_EQ(lineNamed(bobsPage.infoLines, QStringLiteral("joined the room.")), QStringLiteral("Carol Cook (Alice  Archer)"));
    ParticipantsModel *people = bobsRoom->participants();
    QStringList shown;
    for (int row = 0; row < people->rowCount(); ++row) {
        const QModelIndex index = people->index(row);
        EXPECT_EQ(index.data(Qt::DisplayRole), index.data(UserNameRole)) << row;
        // Folds the two blanks of Carol's nick into one, as the page would show them. The list is
        // sorted below, so the model's own order plays no part.
        shown << index.data(Qt::DisplayRole).toString().simplified();
    }
    shown.sort();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Alice Archer"), QStringLiteral("Bob Baker"), QStringLiteral("Carol Cook (Alice Archer)")}));
}

TEST_F(ChatRoomTest, ACopyThatComesAfterTheNotSentMarkReplacesTheMarkedBlock)
{
    ChatRoom *room = createRoom(QStringLiteral("Late"));
    ASSERT_TRUE(room);
    RoomPage page(room);
    QStringList notSent;
    QStringList updated;
    QObject::connect(room, &Conversation::messageNotSent, [&](const QString &id) { notSent << id; });
    QObject::connect(room, &Conversation::updateMessage, [&](const QString &id, const QString &) { updated << id; });
    room->setEchoTimeout(0); // the service's copy always comes after the mark
    const QString id = room->sendMessage(QStringLiteral("copied late"));
    ASSERT_TRUE(waitUntil([&] { return updated.contains(id); }));
    // The mark is set once, and the copy still updates the message afterwards under the same id.
    EXPECT_EQ(notSent, QStringList{id});
    // The marked block must be replaced; a copy added beside it would make this 2.
    EXPECT_EQ(page.count(QStringLiteral("copied late")), 1);
}

TEST_F(ChatRoomTest, AReconnectKeepsThePageAndPagingBackReachesEveryMessageOnce)
{
    ChatRoom *room = createRoom(QStringLiteral("Rejoin"));
    ASSERT_TRUE(room);
    ASSERT_TRUE(say(room, numbered(1, 55)));
    ChatRoom *bobsRoom = bob->roomList()->joinRoom(room->jid());
    RoomPage page(bobsRoom);
    ASSERT_TRUE(waitUntil([&] { return bob->client()->zinMucManager()->room(room->jid())->haveBacklog(); }));
    ASSERT_TRUE(page.count(QStringLiteral("line 55 ends")) == 1 && page.count(QStringLiteral("line 36 ends")) == 1);

    // Five more while Bob is away: his join-time history then holds lines 41 to 60.
    ASSERT_TRUE(reconnect(*bob, room->jid(), [&] { ASSERT_TRUE(say(room, numbered(56, 60))); }));
    EXPECT_EQ(page.cleared, 0);
    for (const QString &text : numbered(36, 60))
        EXPECT_EQ(page.count(text), 1) << text.toStdString();

    for (int pages = 0; pages < 5 && !bobsRoom->startOfHistoryReached(); ++pages) {
        bobsRoom->retrieveMoreBacklog();
        // Each answer is awaited before the next request, so that only one is open at a time.
        ASSERT_TRUE(waitUntil([&] { return !bobsRoom->historyRequestPending(); }));
    }
    EXPECT_TRUE(bobsRoom->startOfHistoryReached());
    // Checks the seams between pages and between the two histories: a gap would give 0 and an
    // overlap 2.
    for (const QString &text : numbered(1, 60))
        EXPECT_EQ(page.count(text), 1) << text.toStdString();
}

TEST_F(ChatRoomTest, AMessageWhoseCopyComesWithTheRejoinHistoryIsShownOnceAndNotMarked)
{
    ChatRoom *room = createRoom(QStringLiteral("Copy in history"));
    ASSERT_TRUE(room);
    ChatRoom *bobsRoom = joinAndWait(*bob, room->jid());
    ASSERT_TRUE(bobsRoom);
    RoomPage page(bobsRoom);
    QStringList notSent;
    QStringList updated;
    QObject::connect(bobsRoom, &Conversation::messageNotSent, [&](const QString &id) { notSent << id; });
    QObject::connect(bobsRoom, &Conversation::updateMessage, [&](const QString &id, const QString &) { updated << id; });

    // The link drops before the room's copy comes back; the copy then comes with the history.
    const QString id = bobsRoom->sendMessage(QStringLiteral("sent before the drop"));
    // The message is flushed to the service before the link is cut, but its copy finds no link to
    // return on.
    ASSERT_TRUE(reconnect(*bob, room->jid()));
    // The copy in the history is matched by its id, which settles the message: it counts as
    // delivered, gets no second block and is never marked as not sent.
    EXPECT_TRUE(updated.contains(id));
    EXPECT_EQ(page.count(QStringLiteral("sent before the drop")), 1);
    EXPECT_TRUE(notSent.isEmpty());
}

TEST_F(ChatRoomTest, ARefusedHistoryPageIsAskedForAgain)
{
    ChatRoom *room = createRoom(QStringLiteral("Refused page"));
    ASSERT_TRUE(room);
    ASSERT_TRUE(say(room, numbered(1, 25)));
    ChatRoom *bobsRoom = joinAndWait(*bob, room->jid());
    ASSERT_TRUE(bobsRoom);
    RoomPage page(bobsRoom);

    // Tells the service to refuse a history page for this room, and must take effect before the
    // request is sent.
    ASSERT_TRUE(control(*bob, QStringLiteral("<refuse-history room='%1'/>").arg(room->jid())));
    bobsRoom->retrieveMoreBacklog();
    ASSERT_TRUE(waitUntil([&] { return !bobsRoom->historyRequestPending(); }));
    // A refusal ends the request but says nothing about the history. Treating it as the start
    // would stop paging for good.
    EXPECT_FALSE(bobsRoom->startOfHistoryReached());

    bobsRoom->retrieveMoreBacklog();
    ASSERT_TRUE(waitUntil([&] { return page.count(QStringLiteral("line 1 ends")) == 1; }));
}

// One setting of the preference and the number of info lines that one join and one leave must
// produce under it.
struct PresenceLineCase {
    bool showPresence;
    int expectedLines;
};

// The room fixture is already a test class, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class ChatRoomPresenceLines : public ChatRoomTest, public ::testing::WithParamInterface<PresenceLineCase>
{
};

TEST_P(ChatRoomPresenceLines, JoinAndLeaveLinesFollowThePreference)
{
    // The settings object is shared by the whole process, so the value is put back at the end for
    // the tests that follow.
    Settings::instance()->setShowPresenceMessages(GetParam().showPresence);
    ChatRoom *room = createRoom(QStringLiteral("Presence"));
    ASSERT_TRUE(room);
    RoomPage page(room);
    ChatRoom *bobsRoom = joinAndWait(*bob, room->jid());
    ASSERT_TRUE(bobsRoom);
    ASSERT_TRUE(waitUntil([&] { return room->participants()->containsBareJid(bobJid); }));
    delete bobsRoom;
    // Waiting for the people list shows that both changes did reach Alice's room, so the absence
    // of lines is due to the preference and not to the timing.
    ASSERT_TRUE(waitUntil([&] { return !room->participants()->containsBareJid(bobJid); }));
    EXPECT_EQ(page.infoLines.size(), GetParam().expectedLines);
    if (GetParam().expectedLines == 2) {
        EXPECT_TRUE(page.infoLines[0].contains(QStringLiteral("joined the room.")));
        EXPECT_TRUE(page.infoLines[1].contains(QStringLiteral("left the room.")));
    }
    Settings::instance()->setShowPresenceMessages(true);
}

INSTANTIATE_TEST_SUITE_P(Preference, ChatRoomPresenceLines,
                         ::testing::Values(PresenceLineCase{true, 2}, PresenceLineCase{false, 0}));

TEST_F(ChatRoomTest, AKickByAnotherLeavesALineAndTheOwnKickIsSilent)
{
    ChatRoom *room = createRoom(QStringLiteral("Kick"));
    ASSERT_TRUE(room);
    ChatRoom *bobsRoom = joinAndWait(*bob, room->jid());
    ASSERT_TRUE(bobsRoom);
    RoomPage bobsPage(bobsRoom);
    ASSERT_TRUE(waitUntil([&] { return room->participants()->containsBareJid(bobJid); }));
    // A person is kicked by room address, with the nick as the resource.
    room->kickUser(room->jid() + QStringLiteral("/Bob Baker"));
    EXPECT_TRUE(waitUntil([&] { return !bobsPage.infoLines.filter(QStringLiteral("You have been kicked")).isEmpty(); }));
    // Bob's departure reaches Alice's room with its own line; the own kick below must add none.
    ASSERT_TRUE(waitUntil([&] { return !room->participants()->containsBareJid(bobJid); }));

    // The own kick deletes the room object, so the raw pointer must not be used after it. The
    // guarded pointer turns null and serves as the sign that the kick is done.
    QPointer<ChatRoom> ownRoom = room;
    // Made only after Bob's leave line has passed, so this list starts empty and any entry would
    // come from the own kick.
    RoomPage ownPage(room);
    room->kickUser(room->jid() + QStringLiteral("/Alice Archer"));
    ASSERT_TRUE(waitUntil([&] { return ownRoom.isNull(); }));
    EXPECT_TRUE(ownPage.infoLines.isEmpty());
}

// The invited users share one stanza: a single extension with one invite element for each, in the
// order given and each with the reason.
TEST_F(ChatRoomTest, AnInvitationOfTwoUsersIsOneMessage)
{
    ChatRoom *room = createRoom(QStringLiteral("Invite"));
    ASSERT_TRUE(room);
    QList<QXmppMessage> sent;
    // The signal reports each stanza that is sent, so the cast keeps only messages. They are
    // copied, as the reference is valid only during the call.
    QObject::connect(alice.get(), &ServerConnection::packetSent, [&](const QXmppStanza &stanza) {
        if (const auto *message = dynamic_cast<const QXmppMessage *>(&stanza))
            sent << *message;
    });
    QSignalSpy bobInvited(bob.get(), &ServerConnection::channelInvite);
    room->inviteUsers({bobJid, carolJid}, QStringLiteral("come in"));
    // The invitation is sent within the call, so it can be checked without waiting.
    ASSERT_EQ(sent.size(), 1);
    ASSERT_EQ(sent[0].extensions().size(), 1);
    const QXmppElement x = sent[0].extensions().first();
    const QXmppElement first = x.firstChildElement(QStringLiteral("invite"));
    EXPECT_EQ(first.attribute(QStringLiteral("to")), bobJid);
    EXPECT_EQ(first.nextSiblingElement(QStringLiteral("invite")).attribute(QStringLiteral("to")), carolJid);
    EXPECT_EQ(first.nextSiblingElement(QStringLiteral("invite")).firstChildElement(QStringLiteral("reason")).value(),
              QStringLiteral("come in"));

    ASSERT_TRUE(waitUntil([&] { return bobInvited.count() == 1; }));
    EXPECT_EQ(bobInvited[0][0].toString(), room->jid());
    // The inviter may come with a resource, so only the bare part is compared.
    EXPECT_EQ(QXmppUtils::jidToBareJid(bobInvited[0][1].toString()), aliceJid);
    // Bob is asked, not joined.
    EXPECT_FALSE(bob->client()->zinMucManager()->room(room->jid()));
}

TEST_F(ChatRoomTest, ResettingTheHistoryForgetsARequestStillOwed)
{
    ChatRoom *room = createRoom(QStringLiteral("Paging"));
    ASSERT_TRUE(room);
    // The event loop does not run between this request and the checks, so the answer cannot arrive
    // and the request is surely still open.
    room->retrieveMoreBacklog();
    ASSERT_TRUE(room->historyRequestPending());
    // A rejoin starts the page over; an answer owed to the old page must not block paging.
    room->resetBacklog();
    EXPECT_FALSE(room->historyRequestPending());
}

// The own status, a message body in UTF-8, and whether that body addresses everyone in the room.
struct EveryoneCase {
    QXmppPresence::AvailableStatusType status;
    const char *body;
    bool everyone;
};

class ChatRoomEveryone : public ChatRoomTest, public ::testing::WithParamInterface<EveryoneCase>
{
};

TEST_P(ChatRoomEveryone, AllAlwaysAndHereOnlyWhileOnline)
{
    // Lives on the stack and is never joined, as the answer depends only on the text and the
    // session's own status.
    ChatRoom room(lobbyJid, ZinDiscoveryItem::Public, alice.get());
    alice->setPresence(GetParam().status);
    EXPECT_EQ(room.mentionsEveryone(QString::fromUtf8(GetParam().body)), GetParam().everyone) << GetParam().body;
}

// A word counts only with a character after it that ends it: "hello @all " does, while "hello
// @all" stops too early and "@allison" goes on with a letter. "@ALL!" shows that case is ignored
// and that being away does not matter for it, whereas "@here" fails as soon as the status is Away.
INSTANTIATE_TEST_SUITE_P(Bodies, ChatRoomEveryone,
                         ::testing::Values(EveryoneCase{QXmppPresence::Online, "hello @all", false},
                                           EveryoneCase{QXmppPresence::Online, "hello @all ", true},
                                           EveryoneCase{QXmppPresence::Online, "@all, look", true},
                                           EveryoneCase{QXmppPresence::Online, "@here, look", true},
                                           EveryoneCase{QXmppPresence::Away, "@here, look", false},
                                           EveryoneCase{QXmppPresence::Away, "@ALL!", true},
                                           EveryoneCase{QXmppPresence::Online, "mail@allison.example", false}));

} // namespace
