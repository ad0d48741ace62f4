/*
 * Signs real sessions in to the shared chat service and checks what they take from its extensions:
 * start-up data, emoticons and room invitations. Forged stanzas come either from a second client
 * signed in as Bob or from the service itself, told by testControl() what to send. Service
 * features and emoticons are read through static calls and outlive a single session, so the order
 * of sign-ins inside a test matters. A refusal shows only as a logged warning, which is why a
 * MessageLog is opened before the stanza it watches for is sent.
 */
#include "zindle/common/conversations/ChatRoom.h"
#include "tests/zindle/support/MessageLog.h"
#include "zindle/common/roomnrostermodels/RoomListModel.h"
#include "tests/zindle/session/ServiceWithApi.h"
#include "zindle/common/Settings.h"
#include "zindle/common/TolvioController.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/ZinHttpApi.h"
#include "zindle/xmpp/ZinMucManager.h"
#include "zindle/xmpp/ZinMucRoom.h"

#include <QSignalSpy>
#include <QTest>
#include <QXmppMucManager.h>

#include <gtest/gtest.h>

namespace {

using State = ServerConnection::ConnectionState;

const QString startupNamespace = QStringLiteral("http://zindle.example/protocol/startup");
const QString emoticonsNamespace = QStringLiteral("http://zindle.example/protocol/emoticons");
const QString mucUserNamespace = QStringLiteral("http://jabber.org/protocol/muc#user");

// Sets no namespace; callers that need one add an xmlns attribute to the result. An empty text
// gives an element that only holds attributes or children.
QXmppElement element(const QString &tagName, const QString &text = QString())
{
    QXmppElement result;
    result.setTagName(tagName);
    result.setValue(text);
    return result;
}

// An IQ with one child element, as another user's client may send it.
QXmppIq iqWith(QXmppIq::Type type, const QString &to, const QXmppElement &child)
{
    // No sender is set: an XMPP server stamps the sender's address on what it routes, and that
    // address is what the receiving session can judge by.
    QXmppIq iq(type);
    iq.setTo(to);
    iq.setExtensions({child});
    return iq;
}

// Path and shortcut are child elements here, whereas the push ordered through testControl() below
// writes them as attributes. The path is fixed because the tests look only for the shortcut's key.
QXmppElement emoticonItem(const QString &shortcut)
{
    QXmppElement item = element(QStringLiteral("item"));
    item.appendChild(element(QStringLiteral("path"), QStringLiteral("evil.gif")));
    item.appendChild(element(QStringLiteral("shortcut"), shortcut));
    return item;
}

// A mediated room invitation as a client sends it to the room (or, forged, to a user).
QXmppMessage invitation(const QString &to, const QString &invitee, const QString &inviter = QString())
{
    QXmppElement invite = element(QStringLiteral("invite"));
    invite.setAttribute(QStringLiteral("to"), invitee);
    // Without an inviter the from attribute is left out, as when a client asks a room to pass the
    // invitation on. The forged case fills it in with a name of the sender's choosing.
    if (!inviter.isEmpty())
        invite.setAttribute(QStringLiteral("from"), inviter);
    invite.appendChild(element(QStringLiteral("reason"), QStringLiteral("come and see")));
    QXmppElement x = element(QStringLiteral("x"));
    x.setAttribute(QStringLiteral("xmlns"), mucUserNamespace);
    x.appendChild(invite);
    QXmppMessage message;
    message.setTo(to);
    message.setType(QXmppMessage::Normal);
    message.setExtensions({x});
    return message;
}

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class ServiceExtensionsTest : public ServiceWithApiTest
{
};

TEST_F(ServiceExtensionsTest, StartupDataOfAUserIsAppliedAndAReconnectRejoinsWithoutDuplicates)
{
    // The state recorder and both spies are attached before the sign-in, because the state changes
    // and start-up signals are emitted while signInAndLoad() runs and would be missed afterwards.
    auto session = SessionEnvironment::makeSession();
    QList<State> states;
    QObject::connect(session.get(), &ServerConnection::connectionStateChanged, session.get(),
                     [&] { states << session->connectionState(); });
    QSignalSpy autoJoin(session.get(), &ServerConnection::autoJoin);
    QSignalSpy focus(session.get(), &ServerConnection::focusOnJid);
    ASSERT_TRUE(signInAndLoad(*session, QStringLiteral("alice@example.com"), QStringLiteral("alice-demo-pw")));

    // Comparing the whole list also catches a repeated or additional state, which a check of the
    // final state would let through.
    EXPECT_EQ(states, QList<State>({State::ConnectingState, State::ConnectedState, State::LoadedState}));
    EXPECT_EQ(session->fullName(), QStringLiteral("Alice Archer"));
    EXPECT_FALSE(session->isAdmin());
    const ServiceFeatures features = ServerConnection::serviceFeatures();
    EXPECT_FALSE(features.createRooms);
    EXPECT_TRUE(features.oneToOneChat);
    EXPECT_FALSE(features.groupVideo);
    EXPECT_TRUE(features.fileSharing); // the service sends "1" for switches it was not told
    EXPECT_EQ(session->plan(), 2);
    EXPECT_EQ(session->applicationId(), 4711);
    EXPECT_FALSE(Settings::instance()->enableEmoticons());
    // The focus signal must come once, with the full address: jidOf("2") gives 100_2@localhost.
    ASSERT_EQ(focus.count(), 1);
    EXPECT_EQ(focus.at(0).at(0).toString(), jidOf(QStringLiteral("2")));

    // Rooms are announced; the one-to-one entry is kept (one-to-one chat is on) but not announced.
    ASSERT_EQ(autoJoin.count(), 2);
    EXPECT_EQ(autoJoin.at(0).at(0).toString(), lobbyJid);
    EXPECT_EQ(autoJoin.at(1).at(0).toString(), secretJid);
    const ChannelList channels = session->autoJoinChans();
    ASSERT_EQ(channels.size(), 3);
    EXPECT_EQ(channels.at(0).id, QStringLiteral("room-1"));
    EXPECT_EQ(channels.at(0).name, QStringLiteral("Lobby"));
    EXPECT_EQ(channels.at(0).privacy, 1);
    EXPECT_TRUE(channels.at(0).isRoom);
    EXPECT_FALSE(channels.at(0).archived);
    EXPECT_EQ(channels.at(1).privacy, 2);
    EXPECT_TRUE(channels.at(1).archived);
    EXPECT_EQ(channels.at(2).jid, jidOf(QStringLiteral("2")));
    EXPECT_FALSE(channels.at(2).isRoom);
    EXPECT_TRUE(channels.at(2).name.isEmpty());
    // Reads the list once more through Qt's property system, so the property and its conversion
    // from QVariant have to work as well as the getter.
    EXPECT_EQ(session->property("autoJoinChans").value<ChannelList>().size(), 3);

    // The service drops the stream; the reconnect's start-up result joins the open room again.
    TolvioController *controller = session->tolvioController();
    EXPECT_EQ(controller->applicationId(), 4711);
    // The room has to be open and joined before the stream is dropped, otherwise there would be
    // nothing for the reconnect to join again.
    ChatRoom *room = session->joinRoom(lobbyJid, QStringLiteral("Lobby"), ZinDiscoveryItem::Public);
    // mucRoom() can be null, as the check after the disconnection shows, so it is tested before
    // isJoined() is called.
    ASSERT_TRUE(QTest::qWaitFor([&] { return room->mucRoom() && room->mucRoom()->isJoined(); }, 10000));
    EXPECT_EQ(room->mucRoom()->nickName(), QStringLiteral("Alice Archer"));
    // Forgets the states of the first sign-in, so that the wait below can only be satisfied by the
    // drop.
    states.clear();
    session->sendPacket(testControl(service().domain(), QStringLiteral("<end-stream defined='system-shutdown'/>")));
    // Either state counts as the drop, since the test does not depend on how the session
    // classifies a stream ended by the server.
    ASSERT_TRUE(QTest::qWaitFor([&] { return states.contains(State::DisconnectedState) || states.contains(State::ErrorState); }, 10000));
    // With the old room object gone, the isJoined() seen after the reconnect must belong to a new
    // join and cannot be left over from the first one.
    EXPECT_FALSE(room->mucRoom());
    ASSERT_TRUE(waitForState(*session, State::LoadedState, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return room->mucRoom() && room->mucRoom()->isJoined(); }, 10000));
    // The second start-up result replaces the list: it stays at 3 entries and does not grow to 6.
    // The two rooms are announced at each sign-in, so the signal count goes from 2 to 4.
    EXPECT_EQ(session->autoJoinChans().size(), 3);
    EXPECT_EQ(autoJoin.count(), 4);
}

TEST_F(ServiceExtensionsTest, LaterStartupResultsKeepWhatTheirValuesCannotChange)
{
    // Alice (not an admin) turned room creation off for the process; Bob is an admin.
    ASSERT_TRUE(signIn(QStringLiteral("alice")));
    ASSERT_FALSE(ServerConnection::serviceFeatures().createRooms);
    // Opened before Bob signs in, because the message about the application id is logged while his
    // start-up result is handled.
    MessageLog log;
    auto bob = signIn(QStringLiteral("bob"));
    ASSERT_TRUE(bob);
    EXPECT_TRUE(bob->isAdmin());
    EXPECT_FALSE(ServerConnection::serviceFeatures().createRooms);
    EXPECT_FALSE(ServerConnection::serviceFeatures().oneToOneChat);
    // Without one-to-one chat the user entry is dropped; "abc" is no application id; plan 5 keeps the plan.
    ASSERT_EQ(bob->autoJoinChans().size(), 1);
    EXPECT_EQ(bob->autoJoinChans().at(0).jid, lobbyJid);
    EXPECT_EQ(bob->applicationId(), 0);
    EXPECT_TRUE(log.contains(QtDebugMsg, QStringLiteral("tolvio_app_id not found")));
    EXPECT_EQ(bob->plan(), 0);

    // "true" is not "True"; plan type 1 is plan 1; a result without a token leaves it missing.
    auto carol = signIn(QStringLiteral("carol"));
    ASSERT_TRUE(carol);
    EXPECT_FALSE(carol->isAdmin());
    EXPECT_EQ(carol->plan(), 1);
    EXPECT_TRUE(carol->httpApi()->isTokenExpired());
}

TEST_F(ServiceExtensionsTest, ForgedStartupResultFromAnotherUserChangesNothing)
{
    auto session = signIn(QStringLiteral("alice"));
    ASSERT_TRUE(session);
    // Bob is a real account on the same service, so his stanza takes the normal route to the
    // session and carries his own address.
    XmppTestClient bob(service(), QStringLiteral("bob@example.com"), QStringLiteral("bob-demo-pw"));
    ASSERT_TRUE(bob.connectAndWait());
    MessageLog log;

    // Has the shape of a start-up result, with values that would show at once if applied: another
    // name, and "True", the spelling that does grant admin rights.
    QXmppElement query = element(QStringLiteral("query"));
    query.setAttribute(QStringLiteral("xmlns"), startupNamespace);
    query.appendChild(element(QStringLiteral("name"), QStringLiteral("Mallory")));
    query.appendChild(element(QStringLiteral("is_admin"), QStringLiteral("True")));
    // Sent to the session's full JID, because an IQ for a bare JID is answered by the server and
    // not passed to a client.
    bob.client->sendPacket(iqWith(QXmppIq::Result, session->client()->configuration().jid(), query));
    // The warning proves that the stanza arrived and was refused. Checking the name right after
    // sending would also pass if nothing had been delivered yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains(QtWarningMsg, QStringLiteral("ignoring start-up answer")); }, 10000));

    EXPECT_EQ(session->fullName(), QStringLiteral("Alice Archer"));
    EXPECT_FALSE(session->isAdmin());
}

TEST_F(ServiceExtensionsTest, EmoticonsAreKeyedByCaseFoldedShortcutAndPushedOnlyByTheServer)
{
    auto session = signIn(QStringLiteral("alice"));
    ASSERT_TRUE(session);
    // signIn() waits for the loaded state only, so the emoticons are given time to arrive
    // separately.
    ASSERT_TRUE(QTest::qWaitFor([] { return ServerConnection::emoticons().contains(QStringLiteral("party")); }, 10000));
    EXPECT_EQ(ServerConnection::emoticonPath(), QStringLiteral("https://%1/emoticons/").arg(ServiceWithApi::instance().apiHost()));
    const EmoticonHash emoticons = ServerConnection::emoticons();
    // Only the key is case-folded: "Party" is found under "party" but keeps its own spelling in
    // the shortcut field.
    EXPECT_EQ(emoticons.value(QStringLiteral("party")).shortcut, QStringLiteral("Party"));
    EXPECT_EQ(emoticons.value(QStringLiteral("party")).width, 20);
    // "Yay" and "yay" share a key: the later one stays, with a height that is no number read as 0.
    EXPECT_FALSE(emoticons.contains(QStringLiteral("Yay")));
    EXPECT_EQ(emoticons.value(QStringLiteral("yay")).path, QStringLiteral("yay-2.gif"));
    EXPECT_EQ(emoticons.value(QStringLiteral("yay")).width, 30);
    EXPECT_EQ(emoticons.value(QStringLiteral("yay")).height, 0);

    // The server pushes on demand; the push is acknowledged.
    QSignalSpy logged(session->client()->logger(), &QXmppLogger::message);
    session->sendPacket(testControl(service().domain(),
        QStringLiteral("<push-emoticons><item path='dance.gif' shortcut='Dance' w='16' h='18'/>"
                       "<item path='a&amp;b.gif' shortcut='&lt;b&gt;' w='1' h='2'/></push-emoticons>")));
    ASSERT_TRUE(QTest::qWaitFor([] { return ServerConnection::emoticons().contains(QStringLiteral("dance")); }, 10000));
    EXPECT_EQ(ServerConnection::emoticons().value(QStringLiteral("dance")).height, 18);
    // An XML parser reads the pushed path as a plain ampersand between a and b, and the shortcut
    // as a tag. Key and path are expected with these characters written as entities, so the lookup
    // must use the escaped form too.
    EXPECT_EQ(ServerConnection::emoticons().value(QStringLiteral("&lt;b&gt;")).path, QStringLiteral("a&amp;b.gif"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Scans the whole log, since other stanzas may be logged before or after the
        // acknowledgement. Argument 0 of the signal is the message type and argument 1 the text.
        for (const QList<QVariant> &message : logged)
            if (message.at(1).toString().startsWith(QLatin1String("<iq id=\"emoticons-push\""))
                && message.at(1).toString().contains(QLatin1String("type=\"result\"")))
                return true;
        return false;
    }, 10000));

    // A user's push is not taken.
    XmppTestClient bob(service(), QStringLiteral("bob@example.com"), QStringLiteral("bob-demo-pw"));
    ASSERT_TRUE(bob.connectAndWait());
    QXmppElement query = element(QStringLiteral("query"));
    query.setAttribute(QStringLiteral("xmlns"), emoticonsNamespace);
    // "Evil" would be stored under "evil" by the case folding shown above, so the final check
    // looks for the lower-case key.
    query.appendChild(emoticonItem(QStringLiteral("Evil")));
    MessageLog log;
    bob.client->sendPacket(iqWith(QXmppIq::Set, session->client()->configuration().jid(), query));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains(QtWarningMsg, QStringLiteral("ignoring an emoticon push")); }, 10000));
    EXPECT_FALSE(ServerConnection::emoticons().contains(QStringLiteral("evil")));
}

TEST_F(ServiceExtensionsTest, InvitationsAskTheUserAndListNoRoomOnTheirWord)
{
    auto session = signIn(QStringLiteral("alice"));
    ASSERT_TRUE(session);
    const QString aliceJid = jidOf(QStringLiteral("1"));
    XmppTestClient bob(service(), QStringLiteral("bob@example.com"), QStringLiteral("bob-demo-pw"));
    ASSERT_TRUE(bob.connectAndWait());
    // Both spies start after the sign-in, so the rooms announced by Alice's start-up data are not
    // counted and autoJoin has to stay at 0.
    QSignalSpy invites(session.get(), &ServerConnection::channelInvite);
    QSignalSpy autoJoin(session.get(), &ServerConnection::autoJoin);

    // A room the room host does not list: the invitation does not list it either.
    const QString freshJid = QStringLiteral("100_fresh@conference.localhost");
    QXmppMucRoom *fresh = bob.client->zinMucManager()->addRoom(freshJid)->mucRoom();
    fresh->setNickName(QStringLiteral("Bob Baker"));
    // Joining a room that does not exist creates it, and the wait makes sure that Bob is inside
    // before he asks the room to pass on an invitation.
    fresh->join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fresh->isJoined(); }, 10000));
    // A precondition: if the room were listed already, the check after the invitation would prove
    // nothing.
    ASSERT_FALSE(session->roomList()->roomValue(freshJid, RoomListModel::NameRole).isValid());
    bob.client->sendPacket(invitation(freshJid, aliceJid));
    ASSERT_TRUE(invites.wait(10000));
    EXPECT_EQ(invites.at(0).at(0).toString(), freshJid);
    // Only the start is compared, because the inviter's address may carry a resource after the
    // bare JID.
    EXPECT_TRUE(invites.at(0).at(1).toString().startsWith(jidOf(QStringLiteral("2"))));
    // The invitation gives no room name, so the part of the JID before the @ is expected in its
    // place.
    EXPECT_EQ(invites.at(0).at(2).toString(), QStringLiteral("100_fresh"));
    EXPECT_EQ(invites.at(0).at(3).toString(), QStringLiteral("come and see"));
    QSignalSpy listed(session->roomList(), &RoomListModel::roomChanged);
    ASSERT_TRUE(listed.wait(10000)); // the room host's list, asked again
    // Checked only after the room host has answered again, so neither the invitation nor the
    // refreshed list may have added the room.
    EXPECT_FALSE(session->roomList()->contains(freshJid));
    EXPECT_EQ(autoJoin.count(), 0);

    // A listed room stays as listed.
    const int listedRooms = session->roomList()->rowCount();
    bob.client->sendPacket(invitation(lobbyJid, aliceJid));
    ASSERT_TRUE(QTest::qWaitFor([&] { return invites.count() == 2; }, 10000));
    EXPECT_EQ(session->roomList()->rowCount(), listedRooms);
    EXPECT_TRUE(session->roomList()->contains(lobbyJid));

    // A forged invitation straight from a user (claiming to be Alice's own) opens nothing.
    MessageLog log;
    bob.client->sendPacket(invitation(aliceJid, aliceJid, aliceJid));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains(QtWarningMsg, QStringLiteral("does not come from a room")); }, 10000));
    // Alice inviting herself from another device is asked like any invitation: only the
    // service's start-up data opens rooms by itself.
    XmppTestClient aliceElsewhere(service(), QStringLiteral("alice@example.com"), QStringLiteral("alice-demo-pw"));
    ASSERT_TRUE(aliceElsewhere.connectAndWait());
    aliceElsewhere.client->sendPacket(invitation(secretJid, aliceJid));
    ASSERT_TRUE(QTest::qWaitFor([&] { return invites.count() == 3; }, 10000));
    // The third signal being for the secret room also shows that the forged message raised none:
    // its signal would have taken this position.
    EXPECT_EQ(invites.at(2).at(0).toString(), secretJid);
    EXPECT_EQ(autoJoin.count(), 0);
}

// Goes through senders that resemble the lobby, each differing from an acceptable one in a single
// respect, and ends with the lobby itself to show that the same payload is accepted from the right
// address.
TEST_F(ServiceExtensionsTest, InvitationsCountOnlyFromTheBareJidOfARoomOnTheRoomHost)
{
    auto session = signIn(QStringLiteral("alice"));
    ASSERT_TRUE(session);
    QSignalSpy invites(session.get(), &ServerConnection::channelInvite);
    // The payload is the same in all cases, so the sender's address alone decides the outcome.
    const QString invite = QStringLiteral("<x xmlns='%1'><invite from='%2'/></x>").arg(mucUserNamespace, jidOf(QStringLiteral("1")));
    const struct {
        QString from;
        bool accepted;
    } cases[] = {
        {lobbyJid + QStringLiteral("/Bob Baker"), false}, // an occupant, not the room
        {QStringLiteral("100_lobby@rooms.elsewhere"), false},
        {QStringLiteral("conference.localhost"), false}, // the room host itself is no room
        {lobbyJid, true},
    };
    for (const auto &c : cases) {
        // Adds the sender to failure messages, which would otherwise not tell which case of the
        // loop failed.
        SCOPED_TRACE(c.from.toStdString());
        invites.clear();
        // A new log for each case: a warning left from the previous sender would end the wait
        // before this message had been handled.
        MessageLog log;
        // The service is told which sender to write, as an ordinary client cannot choose the
        // address that its messages arrive under.
        session->sendPacket(testControl(service().domain(), QStringLiteral("<deliver from='%1'>%2</deliver>").arg(c.from, invite)));
        // Waits for either outcome, so a refused sender ends the wait through its warning and does
        // not use up the ten seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return !invites.isEmpty() || log.contains(QtWarningMsg, QStringLiteral("does not come from a room"));
        }, 10000));
        EXPECT_EQ(invites.count(), c.accepted ? 1 : 0);
    }
}

} // namespace
