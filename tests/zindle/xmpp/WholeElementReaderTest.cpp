// The client stream hands the XMPP library whole elements only.
#include "tests/service/ChatServiceTest.h"
#include "tests/zindle/support/XmppTestClient.h"

#include <QXmppMessage.h>

namespace {
const QString alicePassword = QStringLiteral("alice-demo-pw");
const QString bobPassword = QStringLiteral("bob-demo-pw");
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
