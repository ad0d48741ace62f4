// The room directory of two signed-in sessions: the service's list, its pushes and the
// administration requests.
#include "tests/zindle/rooms/TwoSessions.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/ServiceNamespaces.h"
#include "zindle/common/roomnrostermodels/RoomListModel.h"
#include "zindle/xmpp/ZinMucManager.h"
#include "zindle/xmpp/ZinXmppClient.h"

#include <QAbstractItemModelTester>
#include <QDomDocument>
#include <QSignalSpy>
#include <QTest>
#include <QXmppLogger.h>

#include <gtest/gtest.h>

namespace {

const QString secretJid = QStringLiteral("100_secret@conference.localhost");

// Adds nothing to TwoSessions; the type exists to give these tests a suite name of their own. Each
// test starts with Alice and Bob loaded.
class RoomDirectoryTest : public TwoSessions
{
};

TEST_F(RoomDirectoryTest, ListedInOrderWithSectionsAndRoles)
{
    RoomListModel *rooms = bob->roomList();
    // The tester checks the model's indexes, roles and signals when attached and again at each
    // change. In Fatal mode an inconsistency ends the process through qFatal instead of failing
    // one expectation.
    QAbstractItemModelTester tester(rooms, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Here 0 means that the directory has a value for the lobby and -1 that it has none; it is not
    // the row the lobby stands in.
    const int lobby = rooms->roomValue(lobbyJid, RoomListModel::JidRole).isValid() ? 0 : -1;
    ASSERT_EQ(lobby, 0);
    // Archived rooms come last, whatever else the service lists before them.
    EXPECT_EQ(rooms->get(rooms->rowCount() - 1, QStringLiteral("jid")).toString(), secretJid);
    EXPECT_EQ(rooms->roomValue(secretJid, RoomListModel::ChannelTypeRole).toString(), QStringLiteral("Archived Rooms"));
    EXPECT_EQ(rooms->roomValue(lobbyJid, RoomListModel::ChannelTypeRole).toString(), QStringLiteral("Open rooms"));
    EXPECT_EQ(rooms->roomValue(lobbyJid, RoomListModel::IconQrcRole).toString(), QStringLiteral("qrc:/icons/people_dark.png"));
    EXPECT_EQ(rooms->webId(lobbyJid), QByteArray("room-1"));
    EXPECT_EQ(rooms->guestUrl(lobbyJid), QStringLiteral("https://www.localhost/guest/lobby"));
    // Bob owns the secret room and administers the group; Alice owns the lobby only.
    EXPECT_TRUE(bob->roomList()->isRoomAdmin(lobbyJid));
    EXPECT_TRUE(alice->roomList()->isRoomAdmin(lobbyJid));
    EXPECT_FALSE(alice->roomList()->isRoomAdmin(secretJid));
    // A role name the model does not know falls back to the display text, so get() still returns
    // something usable for a misspelt role.
    EXPECT_EQ(rooms->get(0, QStringLiteral("no such role")), rooms->index(0).data(Qt::DisplayRole));
}

TEST_F(RoomDirectoryTest, ChangesReachTheOtherSignedInClient)
{
    ChatRoom *room = createRoom(QStringLiteral("Pushed"));
    ASSERT_TRUE(room);
    const QString jid = room->jid();
    // The room has to be in Bob's list before the tester and the spies are attached; its creation
    // is then not counted among the changes below.
    ASSERT_TRUE(waitUntil([&] { return bob->roomList()->contains(jid); }));
    QAbstractItemModelTester tester(bob->roomList(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy renamed(bob->roomList(), &RoomListModel::roomRenamed);
    QSignalSpy changed(bob->roomList(), &RoomListModel::roomChanged);

    alice->roomList()->renameRoom(jid, QStringLiteral("Renamed"));
    ASSERT_TRUE(waitUntil([&] { return renamed.count() == 1; }));
    // The first index picks the emission and the second its argument: the new name is the second
    // argument of roomRenamed.
    EXPECT_EQ(renamed[0][1].toString(), QStringLiteral("Renamed"));
    EXPECT_EQ(bob->roomList()->roomValue(jid, RoomListModel::NameRole).toString(), QStringLiteral("Renamed"));

    // The topic is set through the room, not through Alice's directory, and still has to reach
    // Bob's directory as a push.
    room->setTopic(QStringLiteral("new topic"));
    ASSERT_TRUE(waitUntil([&] {
        return bob->roomList()->roomValue(jid, RoomListModel::TopicRole).toString() == QStringLiteral("new topic");
    }));
    // A topic change must not be reported as a rename, so the count stays at the one from before.
    EXPECT_EQ(renamed.count(), 1);

    alice->roomList()->setArchived(jid, true);
    ASSERT_TRUE(waitUntil([&] { return bob->roomList()->roomValue(jid, RoomListModel::ArchivedRole).toBool(); }));
    EXPECT_EQ(bob->roomList()->roomValue(jid, RoomListModel::ChannelTypeRole).toString(), QStringLiteral("Archived Rooms"));

    alice->roomList()->destroyRoom(jid);
    // The room must leave both lists, including the one of the session that asked for its removal.
    EXPECT_TRUE(waitUntil([&] { return !bob->roomList()->contains(jid) && !alice->roomList()->contains(jid); }));
    // Rename, topic and archiving account for three reports. It is a lower bound because the test
    // does not fix how many reports one change may cause.
    EXPECT_GE(changed.count(), 3);
}

TEST_F(RoomDirectoryTest, AdministrationIsForOwnersAndAdminsOnly)
{
    ChatRoom *room = createRoom(QStringLiteral("Guarded"));
    ASSERT_TRUE(room);
    const QString jid = room->jid();
    // Carol is not part of the fixture, so her session lives in this test. She must list the room
    // first, or her requests would concern a room her directory does not know.
    auto carol = signIn(QStringLiteral("carol@example.com"), QStringLiteral("carol-demo-pw"));
    ASSERT_TRUE(carol);
    ASSERT_TRUE(waitUntil([&] { return carol->roomList()->contains(jid); }));
    // requestRefused carries the room's jid and then a text for the user, which must not be empty.
    QSignalSpy refused(carol->roomList(), &RoomListModel::requestRefused);
    QSignalSpy renamed(alice->roomList(), &RoomListModel::roomRenamed);

    // Carol is a member only.
    carol->roomList()->renameRoom(jid, QStringLiteral("Taken over"));
    ASSERT_TRUE(waitUntil([&] { return refused.count() == 1; }));
    EXPECT_EQ(refused[0][0].toString(), jid);
    EXPECT_FALSE(refused[0][1].toString().isEmpty());
    carol->roomList()->destroyRoom(jid);
    ASSERT_TRUE(waitUntil([&] { return refused.count() == 2; }));
    // Both refusals have come back by now, and Alice's list has reported no rename and still holds
    // the room.
    EXPECT_EQ(renamed.count(), 0);
    EXPECT_TRUE(alice->roomList()->contains(jid));

    // The owner may; so may Bob, who administers the group without owning the room.
    QSignalSpy aliceRefused(alice->roomList(), &RoomListModel::requestRefused);
    // The change is observed in Carol's list, not in Alice's, so it must have gone through the
    // service: the value 2 shows there as the section "Private rooms".
    alice->roomList()->setPrivacy(jid, 2);
    ASSERT_TRUE(waitUntil([&] {
        return carol->roomList()->roomValue(jid, RoomListModel::ChannelTypeRole).toString() == QStringLiteral("Private rooms");
    }));
    // The spy is in place before access is turned on, so the signal with the new address is not
    // missed. The room must afterwards return the same address that the signal carried.
    QSignalSpy guestUrl(room, &ChatRoom::guestUrlChanged);
    room->setGuestAccess(true);
    ASSERT_TRUE(waitUntil([&] { return guestUrl.count() == 1; }));
    EXPECT_FALSE(guestUrl[0][0].toString().isEmpty());
    EXPECT_EQ(room->guestUrl(), guestUrl[0][0].toString());
    bob->roomList()->renameRoom(jid, QStringLiteral("Renamed by an admin"));
    // The spy on Alice's list dates from before Carol's attempt, so a count of 1 is Bob's rename
    // alone.
    EXPECT_TRUE(waitUntil([&] { return renamed.count() == 1; }));
    EXPECT_EQ(aliceRefused.count(), 0);
}

TEST_F(RoomDirectoryTest, EachListIsTakenOnceAfterReconnects)
{
    // Two rounds make a leftover from each connection visible. If every connection added one more
    // handler for the list, a single refresh would report the lobby three times.
    for (int reconnect = 0; reconnect < 2; ++reconnect) {
        alice->client()->disconnectFromServer();
        ASSERT_TRUE(waitForState(*alice, ServerConnection::DisconnectedState));
        // The directory is emptied on disconnecting, so the lobby seen after the reconnect comes
        // from a newly fetched list.
        EXPECT_FALSE(alice->roomList()->contains(lobbyJid));
        alice->initiateConnection();
        ASSERT_TRUE(waitForState(*alice, ServerConnection::LoadedState));
    }
    // Attached after the last reconnect, so the reports made while loading are not counted, only
    // those of the one refresh below.
    QSignalSpy changed(alice->roomList(), &RoomListModel::roomChanged);
    alice->roomList()->refresh();
    ASSERT_TRUE(waitUntil([&] { return !changed.isEmpty(); }));
    // The first report ends the wait above; this pause gives a repeated one time to arrive before
    // the count.
    QTest::qWait(200);
    int lobbyReports = 0;
    // Each comparison adds 1 for a report whose first argument is the lobby's jid and 0 for any
    // other room.
    for (const QList<QVariant> &signal : changed)
        lobbyReports += signal[0].toString() == lobbyJid;
    EXPECT_EQ(lobbyReports, 1);
}

TEST_F(RoomDirectoryTest, AnInvitationNeitherListsNorJoinsARoom)
{
    const QString ghost = QStringLiteral("100_ghost@conference.localhost");
    // The spies are set before the invitation is delivered, since control() runs the event loop
    // while it waits for its answer and the signals may come in that time.
    QSignalSpy invited(alice.get(), &ServerConnection::channelInvite);
    QSignalSpy autoJoin(alice.get(), &ServerConnection::autoJoin);
    QSignalSpy changed(alice->roomList(), &RoomListModel::roomChanged);
    // An invitation of her own, to a room the room host does not list.
    ASSERT_TRUE(control(*alice, QStringLiteral("<deliver from='%1'><x xmlns='http://jabber.org/protocol/muc#user'>"
                                               "<invite from='%2'><reason>hi</reason></invite></x>"
                                               "<x xmlns='http://zindle.example/protocol/muc#room'><name>Ghost</name>"
                                               "<privacy>public</privacy></x></deliver>")
                                    .arg(ghost, aliceJid)));
    ASSERT_TRUE(waitUntil([&] { return invited.count() == 1; }));
    // The directory asks the room host again; its answer does not know the room.
    ASSERT_TRUE(waitUntil([&] { return !changed.isEmpty(); }));
    EXPECT_FALSE(alice->roomList()->contains(ghost));
    EXPECT_EQ(autoJoin.count(), 0);
    // The manager gives a null pointer for a room it has not got, so this checks that the
    // invitation did not create one behind the directory.
    EXPECT_FALSE(alice->client()->zinMucManager()->room(ghost));
}

// The service sends its pushes as IQ requests: each is answered with a result to the sender.
TEST_F(RoomDirectoryTest, APushFromTheServiceIsAnsweredWithAResult)
{
    QStringList pushes;   // "id from"
    QStringList results;  // "id to"
    // The client's log shows the raw stanzas of both directions, including the answers that the
    // client sends by itself.
    QObject::connect(bob->client()->logger(), &QXmppLogger::message, bob.get(),
                     [&](QXmppLogger::MessageType type, const QString &text) {
                         // One log line may carry several stanzas.
                         QDomDocument document;
                         // The wrapper supplies the single root element that a document needs when
                         // the text holds several stanzas. The last argument turns on namespace
                         // processing, without which namespaceURI() below would be empty. Text
                         // that does not parse on its own, such as an opened stream, is skipped.
                         if (!document.setContent(QStringLiteral("<logged>") + text + QStringLiteral("</logged>"), true))
                             return;
                         for (QDomElement iq = document.documentElement().firstChildElement(QStringLiteral("iq"));
                              !iq.isNull(); iq = iq.nextSiblingElement(QStringLiteral("iq"))) {
                             const QString kind = iq.attribute(QStringLiteral("type"));
                             const QString id = iq.attribute(QStringLiteral("id"));
                             // Only IQs of type set with a query in the room information namespace
                             // count as pushes; other requests from the service are ignored.
                             if (type == QXmppLogger::ReceivedMessage && kind == QLatin1String("set")
                                 && iq.firstChildElement(QStringLiteral("query")).namespaceURI()
                                        == ServiceNamespaces::roomInfo())
                                 pushes << id + QLatin1Char(' ') + iq.attribute(QStringLiteral("from"));
                             // A push is noted with its sender and a result with its addressee, so
                             // the two strings are equal only if both id and address agree. A push
                             // "p1" from X is answered by the entry "p1 X".
                             if (type == QXmppLogger::SentMessage && kind == QLatin1String("result"))
                                 results << id + QLatin1Char(' ') + iq.attribute(QStringLiteral("to"));
                         }
                     });
    ChatRoom *room = createRoom(QStringLiteral("Answered"));
    ASSERT_TRUE(room);
    ASSERT_TRUE(waitUntil([&] { return bob->roomList()->contains(room->jid()); }));
    // Bob learnt of the room from a push, so at least one must have been logged; first() below
    // also needs a list that is not empty.
    ASSERT_FALSE(pushes.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return results.contains(pushes.first()); }))
        << pushes.join(QLatin1Char(',')).toStdString() << " answered: " << results.join(QLatin1Char(',')).toStdString();
}

TEST_F(RoomDirectoryTest, APushCountsOnlyFromTheService)
{
    // A bare test client is used because it can send any stanza, whereas a session only sends what
    // its own requests produce.
    XmppTestClient carol(service(), QStringLiteral("carol@example.com"), QStringLiteral("carol-demo-pw"));
    ASSERT_TRUE(carol.connectAndWait());
    // The address includes a resource, because an IQ to an account's bare address is handled by
    // the server and not passed on to a client. If the item were accepted, its status would take
    // the lobby out of Alice's list.
    const RawIq forged(aliceJid + QStringLiteral("/windows"),
                       QStringLiteral("<query xmlns='http://zindle.example/protocol/muc#room'>"
                                      "<item jid='%1' name='Lobby' status='deleted'/></query>")
                           .arg(lobbyJid));
    bool refused = false;
    QObject::connect(carol.client.get(), &QXmppClient::iqReceived, [&](const QXmppIq &answer) {
        // The flag stays set once an error with the id of the forged request arrives; answers to
        // other requests cannot set or clear it.
        refused |= answer.id() == forged.id() && answer.type() == QXmppIq::Error;
    });
    carol.client->sendPacket(forged);
    // The refusal is awaited first, so that the lobby is not checked before the forged push has
    // been dealt with.
    ASSERT_TRUE(waitUntil([&] { return refused; }));
    EXPECT_TRUE(alice->roomList()->contains(lobbyJid));
}

} // namespace
