// The client stream hands the XMPP library whole elements only, each as soon as it is whole.
#include "tests/service/ChatServiceTest.h"
#include "tests/zindle/session/TcpRelay.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/xmpp/ZinMucManager.h"
#include "zindle/xmpp/ZinMucRoom.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QXmppMessage.h>
#include <QXmppMucManager.h>

namespace {
const QString alicePassword = QStringLiteral("alice-demo-pw");
const QString bobPassword = QStringLiteral("bob-demo-pw");

// Joins the room under the nick; true once joined.
bool joined(QXmppMucRoom *room, const QString &nick)
{
    QSignalSpy joinedSignal(room, &QXmppMucRoom::joined);
    room->setNickName(nick);
    return room->join() && waitUntil([&] { return joinedSignal.count() == 1; });
}
} // namespace

class WholeElementService : public ChatServiceTest
{
};

// The network splits a long message at arbitrary bytes, also inside a character's UTF-8 bytes.
TEST_F(WholeElementService, LongMessageOfManyByteCharactersArrivesIntact)
{
    XmppTestClient alice(service(), QStringLiteral("alice@example.com"), alicePassword);
    XmppTestClient bob(service(), QStringLiteral("bob@example.com"), bobPassword);
    ASSERT_TRUE(alice.connectAndWait());
    ASSERT_TRUE(bob.connectAndWait());
    QString received;
    QObject::connect(bob.client.get(), &QXmppClient::messageReceived,
                     [&](const QXmppMessage &message) { received = message.body(); });

    QString body;
    while (body.size() < 60000)
        body += QStringLiteral("é€日本語😀ß ");
    QXmppMessage message(QString(), bob.client->configuration().jid(), body);
    message.setType(QXmppMessage::Chat);
    alice.client->sendPacket(message);

    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_FALSE(received.contains(QChar::ReplacementCharacter));
    EXPECT_EQ(received.size(), body.size());
    EXPECT_TRUE(received == body);
}

// A room's history comes to a joining client as one burst, so its short message and the first
// half of the long one after it come in one read: the short one shows while the rest of the
// long one is still on its way.
TEST_F(WholeElementService, StanzaShowsBeforeTheNextOneIsWhole)
{
    TcpRelay relay;
    ASSERT_TRUE(relay.listen());
    relay.setTarget(service().port());
    XmppTestClient alice(service(), QStringLiteral("alice@example.com"), alicePassword);
    XmppTestClient bob(service(), QStringLiteral("bob@example.com"), bobPassword);
    bob.config.setPort(relay.port());
    ASSERT_TRUE(alice.connectAndWait());
    ASSERT_TRUE(bob.connectAndWait());

    // A room of this test's own: its history holds only the two messages.
    const QString roomJid = QStringLiteral("burst%1@conference.").arg(QDateTime::currentMSecsSinceEpoch()) + service().domain();
    QXmppMucRoom *alicesRoom = alice.client->zinMucManager()->addRoom(roomJid)->mucRoom();
    ASSERT_TRUE(joined(alicesRoom, QStringLiteral("Alice")));
    QStringList echoed;
    QObject::connect(alicesRoom, &QXmppMucRoom::messageReceived, [&](const QXmppMessage &message) { echoed << message.body(); });
    const QString longBody(200000, QLatin1Char('x'));
    alicesRoom->sendMessage(QStringLiteral("short"));
    alicesRoom->sendMessage(longBody);
    ASSERT_TRUE(waitUntil([&] { return echoed.size() == 2; }));

    QStringList received;
    QObject::connect(bob.client.get(), &QXmppClient::messageReceived,
                     [&](const QXmppMessage &message) { received << message.body(); });
    relay.passToClientsThenHold(longBody.size() / 2);
    QXmppMucRoom *bobsRoom = bob.client->zinMucManager()->addRoom(roomJid)->mucRoom();
    bobsRoom->setNickName(QStringLiteral("Bob"));
    ASSERT_TRUE(bobsRoom->join());

    ASSERT_TRUE(waitUntil([&] { return received.contains(QStringLiteral("short")); }));
    EXPECT_FALSE(received.contains(longBody));
    EXPECT_GT(relay.heldForClients(), 0);

    relay.releaseToClients();
    ASSERT_TRUE(waitUntil([&] { return received.contains(longBody); }));
}
