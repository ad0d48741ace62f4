// The additions against the local chat service (Prosody with our modules), one service per suite.
#include "tests/service/ChatServiceTest.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/xmpp/ZinDiscoveryManager.h"
#include "zindle/xmpp/ZinMessage.h"
#include "zindle/xmpp/ZinMucManager.h"
#include "zindle/xmpp/ZinRosterManager.h"
#include "zindle/xmpp/ZinXmppNamespaces.h"

#include <QSignalSpy>
#include <QXmppMucManager.h>
#include <QXmppPingIq.h>
#include <QXmppRosterManager.h>

namespace {
// Runs real clients against the local service and checks that its additions to sign-in, presence,
// roster, rooms, messages and stream errors reach the client's accessors. The tests build one or
// two XmppTestClient objects, connect them, trigger something and wait on a signal spy or
// waitUntil before reading results, since answers arrive asynchronously. Spies are attached before
// the action they watch, or the signal could be missed. The accounts and the lobby named here have
// to match the ones the service knows.
const QString aliceEmail = QStringLiteral("alice@example.com");
const QString alicePassword = QStringLiteral("alice-demo-pw");
const QString aliceJid = QStringLiteral("100_1@localhost");
const QString bobEmail = QStringLiteral("bob@example.com");
const QString bobPassword = QStringLiteral("bob-demo-pw");
const QString bobJid = QStringLiteral("100_2@localhost");
const QString carolEmail = QStringLiteral("carol@example.com");
const QString carolPassword = QStringLiteral("carol-demo-pw");
const QString lobbyJid = QStringLiteral("100_lobby@conference.localhost");

// Builds a capability node below the service's namespace root: "qt/linux" gives root +
// "/client/qt/linux", which ZinPresence::client() reads back as "/client/qt/linux".
QString clientNode(const char *kind)
{
    return ZinXmppNamespaces::root() + QStringLiteral("/client/") + QLatin1String(kind);
}
} // namespace

class ZinXmppService : public ChatServiceTest
{
public:
    // Hides the base class's static function of the same name, and GoogleTest calls just the one
    // it finds on the fixture, so the base setup has to be called here. The types are registered
    // so that signal spies can store them as QVariant arguments.
    static void SetUpTestSuite()
    {
        qRegisterMetaType<QXmppClient::Error>();
        qRegisterMetaType<QXmppMessage>();
        ChatServiceTest::SetUpTestSuite();
    }
};

TEST_F(ZinXmppService, SignsInByEmailWithHostsKnownWhenConnected)
{
    XmppTestClient alice(service(), aliceEmail, alicePassword);
    ZinXmppConfiguration atConnected;
    // Copies the configuration at the moment connected is emitted. Reading it after connectAndWait
    // would not show whether the hosts were already known to code reacting to that signal.
    QObject::connect(alice.client.get(), &QXmppClient::connected,
                     [&] { atConnected = alice.client->configuration(); });

    ASSERT_TRUE(alice.connectAndWait());

    // The client was given an e-mail address; by the time it is connected the configuration holds
    // the account's own JID.
    EXPECT_EQ(atConnected.jidBare(), aliceJid);
    EXPECT_EQ(atConnected.mucHost(), QStringLiteral("conference.localhost"));
    EXPECT_EQ(atConnected.zindleApiHost(), QStringLiteral("api.localhost"));
    EXPECT_EQ(atConnected.zindleWwwHost(), QStringLiteral("www.localhost"));
}

TEST_F(ZinXmppService, WrongPasswordAndUnknownEmailAreNotAuthorized)
{
    // An unknown address and a wrong password must give the same error, so the answer does not
    // tell which of the two was at fault.
    const struct {
        QString email;
        QString password;
    } cases[] = {
        {aliceEmail, QStringLiteral("wrong")},
        {QStringLiteral("nobody@example.com"), alicePassword},
        {QStringLiteral("100_1"), alicePassword}, // the account name is no e-mail address
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.email.toStdString());
        XmppTestClient client(service(), c.email, c.password);
        QSignalSpy errors(client.client.get(), &QXmppClient::error);
        EXPECT_FALSE(client.connectAndWait());
        // Stops the test when there was no error, as first() needs an entry. More than one is
        // accepted; the first is examined.
        ASSERT_GE(errors.count(), 1);
        EXPECT_EQ(errors.first().first().value<QXmppClient::Error>(), QXmppClient::XmppStreamError);
        EXPECT_EQ(client.client->xmppStreamError(), int(QXmppStanza::Error::NotAuthorized));
        EXPECT_TRUE(client.client->xmppStreamErrorApplicationSpecificCondition().isEmpty());
    }
}

TEST_F(ZinXmppService, PresenceAdditionsAndRosterFieldsReachTheContact)
{
    XmppTestClient alice(service(), aliceEmail, alicePassword);
    XmppTestClient bob(service(), bobEmail, bobPassword);
    ZinRosterManager *aliceRoster = alice.client->zinRosterManager();
    // Attached before either client connects, so that bob's arrival is recorded.
    QSignalSpy aliceSeesChange(aliceRoster, &ZinRosterManager::presenceChanged);

    ZinPresence alicePresence;
    alicePresence.setOsVer("Debian 12 (alice)");
    alicePresence.setCapabilityNode(clientNode("qt/linux"));
    ASSERT_TRUE(alice.connectAndWait(alicePresence));
    // The mention name, mobile and name checks further down read alice's roster, so the test goes
    // on once it has contacts.
    ASSERT_TRUE(waitUntil([&] { return !alice.client->findExtension<QXmppRosterManager>()->getRosterBareJids().isEmpty(); }));

    const QDateTime bobIdle(QDate(2026, 5, 6), QTime(7, 8, 9), Qt::UTC);
    ZinPresence bobPresence;
    bobPresence.setOsVer("Debian 12 (bob)");
    bobPresence.setIdleSince(bobIdle);
    // Away is a status within an available presence, not a presence type, so the wait below for
    // type Available still succeeds.
    bobPresence.setAvailableStatusType(QXmppPresence::Away);
    bobPresence.setCapabilityNode(clientNode("android"));
    ASSERT_TRUE(bob.connectAndWait(bobPresence));

    // alice sees bob's presence with its additions
    ASSERT_TRUE(waitUntil([&] { return aliceRoster->getPresenceForBareJid(bobJid).type() == QXmppPresence::Available; }));
    // Compares the whole argument list, so the signal must carry exactly one argument, bob's bare
    // JID. Changes reported for other contacts do not disturb the check.
    EXPECT_TRUE(aliceSeesChange.contains(QVariantList{bobJid}));
    const ZinPresence seenByAlice = aliceRoster->getPresenceForBareJid(bobJid);
    EXPECT_EQ(seenByAlice.osVer(), QByteArray("Debian 12 (bob)"));
    EXPECT_EQ(seenByAlice.idleSince(), bobIdle);
    EXPECT_EQ(seenByAlice.client(), QStringLiteral("/client/android"));
    EXPECT_EQ(seenByAlice.availableStatusType(), QXmppPresence::Away);

    // and bob sees alice's, which is not idle
    ZinRosterManager *bobRoster = bob.client->zinRosterManager();
    ASSERT_TRUE(waitUntil([&] { return bobRoster->getPresenceForBareJid(aliceJid).type() == QXmppPresence::Available; }));
    const ZinPresence seenByBob = bobRoster->getPresenceForBareJid(aliceJid);
    EXPECT_EQ(seenByBob.osVer(), QByteArray("Debian 12 (alice)"));
    // Alice set no idle time, and its absence is read as an invalid date.
    EXPECT_FALSE(seenByBob.idleSince().isValid());
    EXPECT_EQ(seenByBob.client(), QStringLiteral("/client/qt/linux"));

    // roster fields and look-ups
    EXPECT_EQ(aliceRoster->getRosterEntry(bobJid).mentionName(), QStringLiteral("bobby"));
    EXPECT_EQ(aliceRoster->getRosterEntry(bobJid).mobile(), ZinPresence::Android);
    EXPECT_EQ(aliceRoster->getRosterEntry(bobJid).name(), QStringLiteral("Bob Baker"));
    // This contact does not sign in during the test, so the mobile kind has to come from the
    // roster entry and not from a presence.
    EXPECT_EQ(aliceRoster->getRosterEntry(QStringLiteral("100_3@localhost")).mobile(), ZinPresence::IPhone);
    EXPECT_EQ(aliceRoster->getJidForMention(QStringLiteral("bobby")), bobJid);
    // An unknown mention name gives an empty JID.
    EXPECT_EQ(aliceRoster->getJidForMention(QStringLiteral("nobody")), QString());
    // A default-constructed QXmppPresence has the type Available, so a look-up that simply
    // returned one for a contact without presence would show them as online.
    EXPECT_EQ(aliceRoster->getPresenceForBareJid(QStringLiteral("100_3@localhost")).type(), QXmppPresence::Unavailable);

    // bob going away is a change of bob's presence for alice
    aliceSeesChange.clear();
    // The spy was emptied just before, so an entry for bob found afterwards comes from his
    // sign-off and not from his arrival.
    bob.client->disconnectFromServer();
    ASSERT_TRUE(waitUntil([&] { return aliceRoster->getPresenceForBareJid(bobJid).type() == QXmppPresence::Unavailable; }));
    EXPECT_TRUE(aliceSeesChange.contains(QVariantList{bobJid}));
}

TEST_F(ZinXmppService, RoomDirectoryItemsCarryTheServiceFields)
{
    XmppTestClient alice(service(), aliceEmail, alicePassword);
    ASSERT_TRUE(alice.connectAndWait());
    ZinDiscoveryManager *discovery = alice.client->zinDiscoveryManager();
    QSignalSpy received(discovery, &ZinDiscoveryManager::itemsReceived);

    // The room host comes from the configuration, which is filled in by the time the client is
    // connected. An empty result would mean there is no request to wait for.
    ASSERT_FALSE(discovery->requestItems(alice.client->configuration().mucHost(), QStringLiteral("Rooms")).isEmpty());
    ASSERT_TRUE(received.wait());

    const QList<ZinDiscoveryItem> items = received.first().first().value<ZinDiscoveryIq>().items();
    // Both rooms are needed, because the entries are read by position: the lobby first, the
    // private archived room second.
    ASSERT_EQ(items.size(), 2);
    const ZinDiscoveryItem &lobby = items.at(0);
    EXPECT_EQ(lobby.jid(), lobbyJid);
    EXPECT_EQ(lobby.name(), QStringLiteral("Lobby"));
    EXPECT_EQ(lobby.privacy(), ZinDiscoveryItem::Public);
    EXPECT_EQ(lobby.topic(), QStringLiteral("Everything and nothing"));
    EXPECT_EQ(lobby.owner(), aliceJid);
    EXPECT_EQ(lobby.status(), QStringLiteral("active"));
    EXPECT_EQ(lobby.guestUrl(), QStringLiteral("https://www.localhost/guest/lobby"));
    EXPECT_FALSE(lobby.archived());
    // Nobody has joined the lobby in this test, so it counts no participants.
    EXPECT_EQ(lobby.participantCount(), 0u);
    // Just the validity is checked here, while the second room below has a fixed time to compare
    // with.
    EXPECT_TRUE(lobby.lastActive().isValid());
    EXPECT_EQ(lobby.zinId(), QByteArray("room-1"));

    const ZinDiscoveryItem &secret = items.at(1);
    EXPECT_EQ(secret.privacy(), ZinDiscoveryItem::Private);
    EXPECT_TRUE(secret.archived());
    EXPECT_EQ(secret.lastActive(), QDateTime(QDate(2025, 12, 24), QTime(18, 0), Qt::UTC));
}

TEST_F(ZinXmppService, JoiningReportsRosterThenHistoryThenBacklogAndRelaysServiceFields)
{
    XmppTestClient alice(service(), aliceEmail, alicePassword);
    XmppTestClient bob(service(), bobEmail, bobPassword);
    ASSERT_TRUE(alice.connectAndWait());
    ASSERT_TRUE(bob.connectAndWait());

    ZinMucRoom *aliceRoom = alice.client->zinMucManager()->addRoom(lobbyJid);
    QSignalSpy aliceJoined(aliceRoom->mucRoom(), &QXmppMucRoom::joined);
    // The nickname has to be set before join(), which QXmpp refuses with false while it is empty.
    aliceRoom->mucRoom()->setNickName(QStringLiteral("Alice Archer"));
    ASSERT_TRUE(aliceRoom->mucRoom()->join());
    ASSERT_TRUE(aliceJoined.wait());
    ASSERT_TRUE(waitUntil([&] { return aliceRoom->haveBacklog(); }));
    EXPECT_EQ(aliceRoom->privacy(), ZinDiscoveryItem::Public);

    // The milliseconds make the line unique, so bob's handler can pick it out of a history that
    // may hold lines from earlier runs.
    const QString text = QStringLiteral("history line %1").arg(QDateTime::currentMSecsSinceEpoch());
    // Attached once the backlog is in, so old lines do not count as the echo. Waiting for the echo
    // makes sure the room has the line before bob joins; otherwise it could reach him live instead
    // of as history.
    QSignalSpy aliceEcho(aliceRoom->mucRoom(), &QXmppMucRoom::messageReceived);
    ASSERT_TRUE(aliceRoom->mucRoom()->sendMessage(text));
    ASSERT_TRUE(aliceEcho.wait());

    // bob joins: occupant list first, then the history with alice's line, then the marker
    ZinMucRoom *bobRoom = bob.client->zinMucManager()->addRoom(lobbyJid);
    QStringList events;
    ZinMessage historic;
    // Connected before join(), since history starts to arrive as soon as the room lets bob in.
    QObject::connect(bobRoom->mucRoom(), &QXmppMucRoom::messageReceived, [&](const QXmppMessage &message) {
        if (message.body() == text) {
            // Asks haveRoster() at the moment the line arrives. Were the occupant list not
            // complete by then, the plain "history" entry would make the comparison below fail.
            events << (bobRoom->haveRoster() ? QStringLiteral("history after roster") : QStringLiteral("history"));
            historic = ZinMessage(message);
        } else if (message.body().isEmpty() && message.subject().isEmpty()) {
            // A message with neither body nor subject is logged too, so the test fails if the
            // marker ending the history shows up as an ordinary message.
            events << QStringLiteral("empty message");
        }
    });
    QObject::connect(bobRoom, &ZinMucRoom::backlogReceived, [&] { events << QStringLiteral("backlog"); });
    bobRoom->mucRoom()->setNickName(QStringLiteral("Bob Baker"));
    ASSERT_TRUE(bobRoom->mucRoom()->join());
    ASSERT_TRUE(waitUntil([&] { return bobRoom->haveBacklog(); }));

    // Comparing the whole list checks order and number at once: one history line, then one backlog
    // signal, and nothing else logged. The extra parentheses keep the macro from splitting the
    // braced list at its comma.
    EXPECT_EQ(events, (QStringList{QStringLiteral("history after roster"), QStringLiteral("backlog")}));
    // The room shows the sender as an occupant with a nickname; the account behind it comes from
    // the service's element, also for history.
    EXPECT_EQ(historic.fromJid(), aliceJid);
    EXPECT_TRUE(historic.zinStamp().isValid());

    // a live line relayed by the service carries its stamp and the real sender
    QSignalSpy bobReceives(bobRoom->mucRoom(), &QXmppMucRoom::messageReceived);
    ASSERT_TRUE(aliceRoom->mucRoom()->sendMessage(QStringLiteral("live")));
    ASSERT_TRUE(bobReceives.wait());
    const ZinMessage live(bobReceives.first().first().value<QXmppMessage>());
    EXPECT_EQ(live.body(), QStringLiteral("live"));
    EXPECT_EQ(live.fromJid(), aliceJid);
    // The stamp is set on the service's side and the line takes time to arrive, so up to 60
    // seconds of difference is accepted in either direction.
    EXPECT_LE(qAbs(live.zinStamp().secsTo(QDateTime::currentDateTimeUtc())), 60);
}

TEST_F(ZinXmppService, ForgedServiceElementsAreReplacedByTheService)
{
    XmppTestClient alice(service(), aliceEmail, alicePassword);
    XmppTestClient bob(service(), bobEmail, bobPassword);
    ASSERT_TRUE(alice.connectAndWait());
    ASSERT_TRUE(bob.connectAndWait());
    QSignalSpy bobMessages(bob.client.get(), &QXmppClient::messageReceived);

    ZinMessage forged;
    forged.setTo(bob.client->configuration().jid()); // the full JID: bob may not be available yet
    forged.setBody(QStringLiteral("trust me"));
    QXmppElement fakeService = QXmppElement();
    fakeService.setTagName(QStringLiteral("service"));
    fakeService.setAttribute(QStringLiteral("xmlns"), ZinXmppNamespaces::message());
    fakeService.setAttribute(QStringLiteral("sender"), QStringLiteral("100_3@localhost"));
    // setExtensions replaces the whole list, so it comes before setType(Info), which adds its own
    // mark. In the opposite order the info mark would be gone before sending and the last check
    // would prove nothing.
    forged.setExtensions({fakeService});
    forged.setType(ZinMessage::Info);
    alice.client->sendPacket(forged);

    ASSERT_TRUE(waitUntil([&] { return !bobMessages.isEmpty(); }));
    const ZinMessage received(bobMessages.first().first().value<QXmppMessage>());
    // The element sent names 100_3 as sender; what bob reads is alice's account, so the service
    // put in its own value.
    EXPECT_EQ(received.fromJid(), aliceJid);
    // The info mark was dropped on the way, so a user's message cannot pass for one of the
    // service's info lines.
    EXPECT_NE(received.type(), ZinMessage::Info);
}

TEST_F(ZinXmppService, OccupantsCannotClaimTheRoomPrivacy)
{
    XmppTestClient alice(service(), aliceEmail, alicePassword);
    // Imitates the element that states a room's privacy, with the value "private" because the
    // lobby is public: had it been believed, the last check would see Private.
    QXmppElement forged;
    forged.setTagName(QStringLiteral("room"));
    forged.setAttribute(QStringLiteral("xmlns"), ZinXmppNamespaces::room());
    forged.setAttribute(QStringLiteral("privacy"), QStringLiteral("private"));
    QXmppPresence presence;
    presence.setExtensions({forged}); // the room join sends the client's presence
    ASSERT_TRUE(alice.connectAndWait(presence));

    ZinMucRoom *room = alice.client->zinMucManager()->addRoom(lobbyJid);
    room->mucRoom()->setNickName(QStringLiteral("Alice Archer"));
    ASSERT_TRUE(room->mucRoom()->join());
    // By the end of the backlog the occupants' presences have arrived, alice's own among them, so
    // the claim had its chance to take effect.
    ASSERT_TRUE(waitUntil([&] { return room->haveBacklog(); }));
    EXPECT_EQ(room->privacy(), ZinDiscoveryItem::Public);
}

TEST_F(ZinXmppService, ServiceInfoLinesAndGuestUrlChangesArrive)
{
    XmppTestClient alice(service(), aliceEmail, alicePassword);
    ASSERT_TRUE(alice.connectAndWait());
    ZinMucRoom *room = alice.client->zinMucManager()->addRoom(lobbyJid);
    room->mucRoom()->setNickName(QStringLiteral("Alice Archer"));
    ASSERT_TRUE(room->mucRoom()->join());
    ASSERT_TRUE(waitUntil([&] { return room->haveBacklog(); }));
    // Attached after the backlog, so that history lines do not shift the positions 0 to 2 read
    // below.
    QSignalSpy received(room->mucRoom(), &QXmppMucRoom::messageReceived);

    const QString domain = alice.client->configuration().domain();
    // Each command is answered before the next one is sent, which keeps the three room messages in
    // a known order: info line, guest access on, guest access off.
    ASSERT_TRUE(alice.sendToServerAndWait(testControl(
        domain, QStringLiteral("<room-message room='%1' kind='info' text='Bob was added'/>").arg(lobbyJid))));
    ASSERT_TRUE(alice.sendToServerAndWait(testControl(
        domain, QStringLiteral("<room-message room='%1' kind='guest-url' url='https://www.localhost/g/2'/>").arg(lobbyJid))));
    ASSERT_TRUE(alice.sendToServerAndWait(testControl(
        domain, QStringLiteral("<room-message room='%1' kind='guest-url'/>").arg(lobbyJid))));
    ASSERT_TRUE(waitUntil([&] { return received.count() >= 3; }));

    const ZinMessage info(received.at(0).first().value<QXmppMessage>());
    // 5 is the number of ZinMessage::Info.
    EXPECT_EQ(static_cast<int>(info.type()), 5);
    EXPECT_EQ(info.body(), QStringLiteral("Bob was added"));

    const ZinMessage guestOn(received.at(1).first().value<QXmppMessage>());
    EXPECT_TRUE(guestOn.guestUrlStatusChange());
    EXPECT_EQ(guestOn.guestUrl(), QStringLiteral("https://www.localhost/g/2"));

    const ZinMessage guestOff(received.at(2).first().value<QXmppMessage>());
    // Turning guest access off is still a change, told by the element being there without a URL;
    // an empty guestUrl() alone would not show it.
    EXPECT_TRUE(guestOff.guestUrlStatusChange());
    EXPECT_TRUE(guestOff.guestUrl().isEmpty());
}

TEST_F(ZinXmppService, StreamErrorsFromTheServiceGiveTheirConditions)
{
    const struct {
        QString command;
        // A plain int, because the expected values come from two enumerations: QXmppStanza::Error
        // for conflict and ZinXmppClient's own for the others.
        int condition;
        QString applicationCondition;
    } cases[] = {
        {QStringLiteral("<end-stream condition='plan-change'/>"), ZinXmppClient::ApplicationSpecificStreamError,
         QStringLiteral("plan-change")},
        {QStringLiteral("<end-stream defined='system-shutdown'/>"), ZinXmppClient::SystemShutdownStreamError, QString()},
        {QStringLiteral("<end-stream defined='connection-timeout'/>"), ZinXmppClient::ConnectionTimeoutStreamError,
         QString()},
        {QStringLiteral("<end-stream defined='conflict'/>"), int(QXmppStanza::Error::Conflict), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        // A new client for each row, since the previous row's stream was ended by the service.
        XmppTestClient carol(service(), carolEmail, carolPassword);
        ASSERT_TRUE(carol.connectAndWait());
        QSignalSpy errors(carol.client.get(), &QXmppClient::error);

        // Sent without waiting for an answer, as the command ends the stream; the error signal is
        // what the test waits for.
        carol.client->sendPacket(testControl(carol.client->configuration().domain(), c.command));

        ASSERT_TRUE(errors.wait());
        // All rows give the same general error. What tells them apart is the condition number and,
        // for "plan-change", the text of the application's own condition.
        EXPECT_EQ(errors.first().first().value<QXmppClient::Error>(), QXmppClient::XmppStreamError);
        EXPECT_EQ(carol.client->xmppStreamError(), c.condition);
        EXPECT_EQ(carol.client->xmppStreamErrorApplicationSpecificCondition(), c.applicationCondition);
    }
}

TEST_F(ZinXmppService, StanzaReceivedFiresOncePerStanza)
{
    XmppTestClient carol(service(), carolEmail, carolPassword);
    bool ownPresenceEchoed = false;
    // Connected before signing in, so the echo of carol's first presence is not missed.
    QObject::connect(carol.client.get(), &QXmppClient::presenceReceived,
                     [&](const QXmppPresence &) { ownPresenceEchoed = true; });
    ASSERT_TRUE(carol.connectAndWait());
    // settle: the roster and the echo of our own presence come first
    ASSERT_TRUE(waitUntil([&] { return ownPresenceEchoed; }));

    // Attached once the sign-in traffic has settled; a roster answer or presence arriving later
    // would be added to the count of three.
    QSignalSpy stanzas(carol.client.get(), &ZinXmppClient::stanzaReceived);
    QStringList pending;
    // A reply carries the id of its request, so the list of open pings becomes empty when all
    // three are answered.
    QObject::connect(carol.client.get(), &QXmppClient::iqReceived,
                     [&](const QXmppIq &iq) { pending.removeAll(iq.id()); });
    for (int i = 0; i < 3; ++i) {
        QXmppPingIq ping;
        ping.setTo(carol.client->configuration().domain());
        // Noted before sending, so a reply cannot find its id missing from the list.
        pending << ping.id();
        carol.client->sendPacket(ping);
    }
    ASSERT_TRUE(waitUntil([&] { return pending.isEmpty(); }));
    // Three pings bring three replies. A signal fired twice for a reply, for instance once when it
    // arrives and again when it is handled as an IQ, would raise the count above 3.
    EXPECT_EQ(stanzas.count(), 3);
}

TEST_F(ZinXmppService, UntrustedCertificateReportsTlsErrorsWithThePeerName)
{
    XmppTestClient carol(service(), carolEmail, carolPassword);
    // With no certificate authorities to check against, the service's certificate cannot be
    // verified and the connection has to fail.
    carol.config.setCaCertificates({});
    // sslErrors is overloaded in ZinXmppClient; the cast picks the form with three arguments,
    // whose second is the name checked below.
    QSignalSpy tlsErrors(carol.client.get(),
                         static_cast<void (ZinXmppClient::*)(const QList<QSslError> &, const QString &, bool)>(
                             &ZinXmppClient::sslErrors));

    EXPECT_FALSE(carol.connectAndWait());

    // The failure must be reported once, not repeated for the same attempt.
    ASSERT_EQ(tlsErrors.count(), 1);
    EXPECT_FALSE(tlsErrors.first().at(0).value<QList<QSslError>>().isEmpty());
    EXPECT_EQ(tlsErrors.first().at(1).toString(), service().domain());
    EXPECT_FALSE(tlsErrors.first().at(2).toBool());
}
