// Parsing and writing of the service's additions to stanzas, without a server.
#include "zindle/xmpp/ZinDiscoveryIq.h"
#include "zindle/xmpp/ZinMessage.h"
#include "zindle/xmpp/ZinPresence.h"
#include "zindle/xmpp/ZinXmppNamespaces.h"

#include <QBuffer>
#include <QDomDocument>
#include <QXmlStreamWriter>
#include <gtest/gtest.h>

namespace {
// Checks, with no connection, how the service's additions to presences, messages and room listings
// are read from XML and written back. Outgoing stanzas go through toXml, parseXml and the parse
// method of the wanted type; incoming ones start as XML text and go straight to parseXml. The
// accessors are then compared with the values put in. All tests share the one static document, and
// another call to parseXml replaces its content, so callers parse the returned element at once.
QDomElement parseXml(const QString &xml)
{
    static QDomDocument document; // keeps the parsed elements alive for the test
    // The true argument turns on namespace processing, without which elements carry no namespace
    // URI to tell the service's additions from others. EXPECT is used because ASSERT needs a
    // function returning void; after malformed XML the test is marked failed but runs on.
    EXPECT_TRUE(document.setContent(xml, true)) << xml.toStdString();
    return document.documentElement();
}

// Serialises into memory. The writer's output is UTF-8, so the buffer is decoded as such.
QString toXml(const QXmppStanza &stanza)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    stanza.toXml(&writer);
    return QString::fromUtf8(buffer.data());
}

// Sends a stanza through its XML form and back. T needs a default constructor and parse(); the
// tests pass QXmpp's base types, so an addition comes back only if the base class carries it.
template<typename T>
T reparsed(const QXmppStanza &stanza)
{
    T result;
    result.parse(parseXml(toXml(stanza)));
    return result;
}

// The children go in after the body and must declare their own xmlns. The sender is a room
// occupant's address, so a real account in fromJid() can come only from the service element.
QString messageXml(const QString &children)
{
    return QStringLiteral("<message xmlns='jabber:client' from='room@conference.localhost/bob' "
                          "type='groupchat' id='m1'><body>hi</body>%1</message>")
        .arg(children);
}
} // namespace

TEST(ZinPresence, OsVersionIdleSinceAndClientSurviveTheWire)
{
    ZinPresence presence;
    presence.setOsVer("Debian 12");
    const QDateTime since(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    presence.setIdleSince(since);
    presence.setCapabilityNode(ZinXmppNamespaces::root() + QStringLiteral("/client/android"));
    // QXmpp writes the capabilities element only when node, hash and ver are all set; without
    // these two lines the node, and with it client(), would be lost.
    presence.setCapabilityHash(QStringLiteral("sha-1"));
    presence.setCapabilityVer("ver");

    // Passed on as the base type, as QXmppClient::setClientPresence does.
    const QXmppPresence base = presence;
    const ZinPresence received(reparsed<QXmppPresence>(base));

    EXPECT_EQ(received.osVer(), QByteArray("Debian 12"));
    EXPECT_EQ(received.idleSince(), since);
    // client() gives the node without the namespace root in front: root + "/client/android"
    // becomes "/client/android".
    EXPECT_EQ(received.client(), QStringLiteral("/client/android"));
}

TEST(ZinPresence, ClearingValuesRemovesTheirElements)
{
    ZinPresence presence;
    presence.setOsVer("Debian 12");
    presence.setIdleSince(QDateTime::currentDateTimeUtc());
    // An empty value or an invalid date removes what was set before. The extension list is checked
    // as well as the accessors, so an element left behind empty would fail the test.
    presence.setOsVer(QByteArray());
    presence.setIdleSince(QDateTime());

    EXPECT_TRUE(presence.extensions().isEmpty());
    EXPECT_FALSE(presence.idleSince().isValid());
    EXPECT_TRUE(ZinPresence().client().isEmpty());
}

TEST(ZinMessage, ReadsTheServiceElements)
{
    const QString ns = ZinXmppNamespaces::message();
    struct Case {
        const char *name;
        QString children;
        ZinMessage::Type type;
        bool stampValid;
        QString fromJid;
        // Kept apart from guestUrl because an empty URL has two meanings: with guestChange true
        // guest access was turned off, with false the message says nothing about it.
        bool guestChange;
        QString guestUrl;
    } cases[] = {
        {"plain", QString(), ZinMessage::GroupChat, false, QString(), false, QString()},
        {"relayed", QStringLiteral("<service xmlns='%1' stamp='2026-01-02T03:04:05Z' sender='100_2@localhost'/>").arg(ns),
         ZinMessage::GroupChat, true, QStringLiteral("100_2@localhost"), false, QString()},
        {"info line", QStringLiteral("<info xmlns='%1'/>").arg(ns), ZinMessage::Info, false, QString(), false, QString()},
        {"guest access on", QStringLiteral("<guest-url xmlns='%1' url='https://www.localhost/g/1'/>").arg(ns),
         ZinMessage::GroupChat, false, QString(), true, QStringLiteral("https://www.localhost/g/1")},
        {"guest access off", QStringLiteral("<guest-url xmlns='%1'/>").arg(ns), ZinMessage::GroupChat, false,
         QString(), true, QString()},
        {"foreign namespace ignored", QStringLiteral("<info xmlns='urn:other'/>"), ZinMessage::GroupChat, false,
         QString(), false, QString()},
    };
    for (const Case &c : cases) {
        // Names the failing row in the output, since all rows share the same checks.
        SCOPED_TRACE(c.name);
        QXmppMessage base;
        base.parse(parseXml(messageXml(c.children)));
        const ZinMessage message(base);
        EXPECT_EQ(message.type(), c.type);
        EXPECT_EQ(message.zinStamp().isValid(), c.stampValid);
        EXPECT_EQ(message.fromJid(), c.fromJid);
        EXPECT_EQ(message.guestUrlStatusChange(), c.guestChange);
        EXPECT_EQ(message.guestUrl(), c.guestUrl);
    }
}

TEST(ZinMessage, ServiceStampIsUtc)
{
    QXmppMessage base;
    base.parse(parseXml(messageXml(
        QStringLiteral("<service xmlns='%1' stamp='2026-01-02T03:04:05Z' sender='a@b'/>").arg(ZinXmppNamespaces::message()))));
    // QDateTime compares instants, so ignoring the "Z" would show on a machine outside UTC: read
    // as local time at UTC+1, 03:04:05 would be 02:04:05 UTC.
    EXPECT_EQ(ZinMessage(base).zinStamp(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
}

TEST(ZinMessage, InfoTypeIsNumberFiveAndSurvivesAsBaseMessage)
{
    ZinMessage message;
    message.setBody(QStringLiteral("joined"));
    message.setType(ZinMessage::Info);
    // QXmppMessage's own types run from 0 (Error) to 4 (Headline), so 5 does not collide with
    // them.
    EXPECT_EQ(static_cast<int>(message.type()), 5);

    const QXmppMessage base = message;
    EXPECT_EQ(ZinMessage(reparsed<QXmppMessage>(base)).type(), ZinMessage::Info);

    // Going back to an ordinary type must also take away the info mark, or type() would still
    // answer Info.
    message.setType(ZinMessage::Chat);
    EXPECT_EQ(message.type(), ZinMessage::Chat);
}

TEST(ZinDiscoveryIq, ItemsKeepTheServiceAttributes)
{
    // Three items: one with every attribute the checks read, one private, archived and deleted,
    // and one with a jid alone to show the defaults.
    const QString xml = QStringLiteral(
        "<iq xmlns='jabber:client' type='result' id='d1' from='conference.localhost'>"
        "<query xmlns='http://jabber.org/protocol/disco#items' node='Rooms'>"
        "<item jid='100_lobby@conference.localhost' name='Lobby' privacy='public' topic='All' "
        "owner='100_1@localhost' status='active' guest_url='https://g/1' archived='0' participants='3' "
        "last_active='2026-01-02T03:04:05Z' id='room-1'/>"
        "<item jid='100_old@conference.localhost' name='Old' privacy='private' archived='1' status='deleted'/>"
        "<item jid='100_bare@conference.localhost'/>"
        "</query></iq>");
    ZinDiscoveryIq iq;
    iq.parse(parseXml(xml));
    const QList<ZinDiscoveryItem> items = iq.items();
    // An assertion that stops the test, because items.at() below needs all three entries.
    ASSERT_EQ(items.size(), 3);

    const ZinDiscoveryItem &lobby = items.at(0);
    EXPECT_EQ(lobby.jid(), QStringLiteral("100_lobby@conference.localhost"));
    EXPECT_EQ(lobby.name(), QStringLiteral("Lobby"));
    EXPECT_EQ(lobby.privacy(), ZinDiscoveryItem::Public);
    EXPECT_EQ(lobby.topic(), QStringLiteral("All"));
    EXPECT_EQ(lobby.owner(), QStringLiteral("100_1@localhost"));
    EXPECT_EQ(lobby.status(), QStringLiteral("active"));
    EXPECT_EQ(lobby.guestUrl(), QStringLiteral("https://g/1"));
    EXPECT_FALSE(lobby.archived());
    EXPECT_EQ(lobby.participantCount(), 3u);
    EXPECT_EQ(lobby.lastActive(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
    EXPECT_EQ(lobby.zinId(), QByteArray("room-1"));

    EXPECT_EQ(items.at(1).privacy(), ZinDiscoveryItem::Private);
    EXPECT_TRUE(items.at(1).archived());
    EXPECT_EQ(items.at(1).status(), QStringLiteral("deleted"));

    // A missing privacy attribute is reported as unset, not taken for public or private.
    EXPECT_EQ(items.at(2).privacy(), ZinDiscoveryItem::PrivacyUnset);
    EXPECT_FALSE(items.at(2).lastActive().isValid());
    EXPECT_EQ(items.at(2).participantCount(), 0u);
}
