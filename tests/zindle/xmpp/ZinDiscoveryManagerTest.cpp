// Which discovery results the manager takes: Alice asks Bob, whose client holds the request
// until the test answers it, so answers can come late, forged or after a reconnect.
#include "tests/service/ChatServiceTest.h"
#include "tests/zindle/support/MessageLog.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/xmpp/ZinDiscoveryManager.h"
#include "zindle/xmpp/ZinMucManager.h"
#include "zindle/xmpp/ZinMucRoom.h"

#include <QDomElement>
#include <QSignalSpy>
#include <QTest>
#include <QXmppClientExtension.h>
#include <QXmppDiscoveryManager.h>
#include <QXmppMucManager.h>

namespace {
const QString aliceFullJid = QStringLiteral("100_1@localhost/test");
const QString bobFullJid = QStringLiteral("100_2@localhost/test");

// Keeps the discovery requests its client receives unanswered, for the test to answer.
class HeldDiscoveryRequests : public QXmppClientExtension
{
public:
    bool handleStanza(const QDomElement &stanza) override
    {
        if (stanza.tagName() != QLatin1String("iq") || stanza.attribute(QStringLiteral("type")) != QLatin1String("get")
            || !QXmppDiscoveryIq::isDiscoveryIq(stanza))
            return false;
        ids << stanza.attribute(QStringLiteral("id"));
        return true;
    }

    QStringList ids;
};

// A disco#items result with one item whose JID tells the answers apart.
QXmppDiscoveryIq itemsResult(const QString &id, const QString &itemJid)
{
    QXmppDiscoveryIq result;
    result.setType(QXmppIq::Result);
    result.setId(id);
    result.setTo(aliceFullJid);
    result.setQueryType(QXmppDiscoveryIq::ItemsQuery);
    QXmppDiscoveryIq::Item item;
    item.setJid(itemJid);
    result.setItems({item});
    return result;
}

QString firstItemJid(const QList<QVariant> &itemsReceived)
{
    const QList<ZinDiscoveryItem> items = itemsReceived.first().value<ZinDiscoveryIq>().items();
    return items.isEmpty() ? QString() : items.first().jid();
}

class ZinDiscoveryManagerTest : public ChatServiceTest
{
protected:
    void SetUp() override
    {
        held = new HeldDiscoveryRequests;
        bob.client->insertExtension(0, held);
        ChatServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(alice.connectAndWait());
        ASSERT_TRUE(bob.connectAndWait());
    }

    // Asks Bob for his items and waits until his client holds the request.
    QString requestFromBob()
    {
        const int before = held->ids.size();
        const QString id = discovery()->requestItems(bobFullJid);
        EXPECT_FALSE(id.isEmpty());
        EXPECT_TRUE(waitUntil([&] { return held->ids.size() == before + 1; }));
        return id;
    }

    // Bob answers a fresh request; every answer sent before it has then reached Alice.
    QList<QList<QVariant>> resultsUpToAFreshAnswer(QSignalSpy &itemsReceived)
    {
        const QString fresh = requestFromBob();
        bob.client->sendPacket(itemsResult(fresh, QStringLiteral("fresh@localhost")));
        EXPECT_TRUE(waitUntil([&] {
            return !itemsReceived.isEmpty() && firstItemJid(itemsReceived.last()) == QLatin1String("fresh@localhost");
        }));
        return itemsReceived;
    }

    ZinDiscoveryManager *discovery() { return alice.client->zinDiscoveryManager(); }

    XmppTestClient alice{service(), QStringLiteral("alice@example.com"), QStringLiteral("alice-demo-pw")};
    XmppTestClient bob{service(), QStringLiteral("bob@example.com"), QStringLiteral("bob-demo-pw")};
    HeldDiscoveryRequests *held = nullptr; // owned by Bob's client
};

TEST_F(ZinDiscoveryManagerTest, ResultIsTakenOnlyFromTheAddressedEntity)
{
    XmppTestClient carol(service(), QStringLiteral("carol@example.com"), QStringLiteral("carol-demo-pw"));
    ASSERT_TRUE(carol.connectAndWait());
    QSignalSpy itemsReceived(discovery(), &ZinDiscoveryManager::itemsReceived);
    const QString id = requestFromBob();

    // Carol answers in Bob's place with the request's id; then Bob answers.
    QSignalSpy arrived(alice.client->findExtension<QXmppDiscoveryManager>(), &QXmppDiscoveryManager::itemsReceived);
    carol.client->sendPacket(itemsResult(id, QStringLiteral("forged@localhost")));
    ASSERT_TRUE(arrived.wait(10000));
    bob.client->sendPacket(itemsResult(id, QStringLiteral("genuine@localhost")));

    ASSERT_TRUE(waitUntil([&] { return !itemsReceived.isEmpty(); }));
    EXPECT_EQ(firstItemJid(itemsReceived.first()), QStringLiteral("genuine@localhost"));
}

TEST_F(ZinDiscoveryManagerTest, AnswerAfterTheTimeOutIsIgnored)
{
    QSignalSpy itemsReceived(discovery(), &ZinDiscoveryManager::itemsReceived);
    const auto timeout = std::chrono::milliseconds(100);
    discovery()->setRequestTimeout(timeout);
    const QString late = requestFromBob();
    QTest::qWait(2 * timeout.count());
    discovery()->setRequestTimeout(PendingIqs::defaultTimeout);

    bob.client->sendPacket(itemsResult(late, QStringLiteral("late@localhost")));
    const QList<QList<QVariant>> results = resultsUpToAFreshAnswer(itemsReceived);
    EXPECT_EQ(results.size(), 1);
}

TEST_F(ZinDiscoveryManagerTest, ReconnectForgetsTheRequestsOfTheEndedConnection)
{
    QSignalSpy itemsReceived(discovery(), &ZinDiscoveryManager::itemsReceived);
    const QString earlier = requestFromBob();
    QSignalSpy disconnected(alice.client.get(), &QXmppClient::disconnected);
    alice.client->disconnectFromServer();
    ASSERT_TRUE(disconnected.count() == 1 || disconnected.wait(10000));
    ASSERT_TRUE(alice.connectAndWait());

    // The same full JID again: the answer reaches the new connection.
    bob.client->sendPacket(itemsResult(earlier, QStringLiteral("earlier@localhost")));
    const QList<QList<QVariant>> results = resultsUpToAFreshAnswer(itemsReceived);
    EXPECT_EQ(results.size(), 1);
}

// The library's room asks the room for its information when it joins, keeping the request's
// id to itself: the room's answer is taken as well, and no warning calls it unasked.
TEST_F(ZinDiscoveryManagerTest, TheRoomsAnswerToTheLibrarysJoinRequestIsTakenQuietly)
{
    const QString roomJid = QStringLiteral("100_lobby@conference.localhost");
    QSignalSpy taken(discovery(), &ZinDiscoveryManager::infoReceived);
    QSignalSpy arrived(alice.client->findExtension<QXmppDiscoveryManager>(), &QXmppDiscoveryManager::infoReceived);
    MessageLog log;
    QXmppMucRoom *room = alice.client->zinMucManager()->addRoom(roomJid)->mucRoom();
    room->setNickName(QStringLiteral("Alice"));
    ASSERT_TRUE(room->join());

    ASSERT_TRUE(waitUntil([&] { return !arrived.isEmpty(); }));
    ASSERT_EQ(taken.size(), 1);
    EXPECT_EQ(taken.first().first().value<ZinDiscoveryIq>().from(), roomJid);
    EXPECT_FALSE(log.contains(QtWarningMsg, QStringLiteral("answers no request of ours")));
}

} // namespace
