/*
 * Checks the file and link lists that a session offers for a room, filled by messages Bob really
 * posts there. The fixture signs in Alice's session and lets Bob join a room named after the
 * running test, which keeps the items of different tests apart. After post has returned, a test
 * asks the model for data, reads the rows through the proxy and counts the stanzas recorded by
 * sentPackets. Answers and pushes that the service would not send are given directly to the
 * factory.
 */
#include "tests/service/ChatServiceTest.h"
#include "tests/zindle/support/SessionFixture.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/roomnrostermodels/SidebarModelFactory.h"
#include "zindle/xmpp/ZinMucManager.h"
#include "zindle/xmpp/ZinMucRoom.h"

#include <QDomDocument>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QXmppMucManager.h>

#include <gtest/gtest.h>

namespace {


// Copies of the two fields that the tests compare, since the signal lends its stanza only for the
// length of the call.
struct Sent {
    QString id;
    QString to;
};

// Bob in a room of the test's own, sharing files and links with real room messages.
class SidebarModelTest : public ChatServiceTest
{
protected:
    void SetUp() override
    {
        ChatServiceTest::SetUp();
        m_environment.setServicePort(service().port());
        m_environment.trustOnly(service().caCertificates());
        m_session = SessionEnvironment::makeSession();
        ASSERT_TRUE(signInAndLoad(*m_session, aliceEmail, alicePassword));
        m_bob = std::make_unique<XmppTestClient>(service(), QStringLiteral("bob@example.com"), QStringLiteral("bob-demo-pw"));
        ASSERT_TRUE(m_bob->connectAndWait());
        roomJid = QStringLiteral("100_%1@conference.localhost")
                      .arg(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()).toLower());
        m_room = m_bob->client->zinMucManager()->addRoom(roomJid)->mucRoom();
        m_room->setNickName(QStringLiteral("Bob Baker"));
        QObject::connect(m_room, &QXmppMucRoom::messageReceived, [this] { ++m_echoes; });
        m_room->join();
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_room->isJoined(); }, 10000));
        // Messages counted while joining are dropped, so the count starts with what post sends.
        m_echoes = 0;
    }

    // Posts the messages and waits until the room has sent each back.
    void post(const QList<QXmppMessage> &messages)
    {
        // Counted from the current value so that post can be called repeatedly: after 53 echoes,
        // posting one more message waits for 54.
        const int expected = m_echoes + messages.size();
        for (QXmppMessage message : messages) {
            message.setTo(roomJid);
            message.setType(QXmppMessage::GroupChat);
            m_bob->client->sendPacket(message);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_echoes >= expected; }, 10000));
    }

    // The name carries a folder, as in up/f52.png, while the list is expected to show only
    // f52.png.
    static QXmppMessage fileMessage(const QString &name)
    {
        QDomDocument document;
        document.setContent(QStringLiteral("<x xmlns='urn:x'><file><file_url>https://api.localhost/f/%1</file_url>"
                                           "<name>up/%1</name><size>10</size></file></x>").arg(name));
        QXmppMessage message;
        message.setExtensions({QXmppElement(document.documentElement())});
        return message;
    }

    // The second argument is a count and not a last number: files(53, 1) gives f53.png alone. Two
    // digits keep the names of equal length.
    static QList<QXmppMessage> files(int first, int count)
    {
        QList<QXmppMessage> messages;
        for (int i = first; i < first + count; ++i)
            messages << fileMessage(QStringLiteral("f%1.png").arg(i, 2, 10, QLatin1Char('0')));
        return messages;
    }

    // What the session sends from now on.
    const QList<Sent> &sentPackets()
    {
        // Every call adds a connection, so call this once per test, or each stanza is recorded
        // twice. The returned list keeps growing after the call, and the tests hold it by
        // reference.
        QObject::connect(m_session.get(), &ServerConnection::packetSent, m_session.get(),
                         [this](const QXmppStanza &stanza) { m_sent << Sent{stanza.id(), stanza.to()}; });
        return m_sent;
    }

    static QString nameAt(QAbstractItemModel *model, int row) { return model->index(row, 0).data().toString(); }

    QString roomJid;
    SessionEnvironment m_environment;
    std::unique_ptr<ServerConnection> m_session;
    std::unique_ptr<XmppTestClient> m_bob;
    QXmppMucRoom *m_room = nullptr;
    int m_echoes = 0;
    QList<Sent> m_sent;
};

// Of 53 files, f00 to f52, the first answer brings the newest 50 and the second the remaining
// three. Later posts are fetched forwards and must appear at the top.
TEST_F(SidebarModelTest, FilesPageForwardsAndBackwards)
{
    post(files(0, 53));
    std::unique_ptr<QSortFilterProxyModel> proxy(m_session->sidebarModels()->model(roomJid, SidebarModel::FileSidebar));
    // Asking again for the same room and kind gives the same proxy, so all its users share one
    // list.
    EXPECT_EQ(m_session->sidebarModels()->model(roomJid, SidebarModel::FileSidebar), proxy.get());
    auto *model = qobject_cast<SidebarModel *>(proxy->sourceModel());
    const QList<Sent> &sent = sentPackets();

    model->switchedToTab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return proxy->rowCount() == 50; }, 10000));
    EXPECT_EQ(nameAt(proxy.get(), 0), QStringLiteral("f52.png"));
    // Newest first, so row 49 holds number 52 - 49 = 3.
    EXPECT_EQ(nameAt(proxy.get(), 49), QStringLiteral("f03.png"));
    EXPECT_EQ(proxy->index(0, 0).data(SidebarModel::ItemSenderRole).toString(), QStringLiteral("Bob Baker"));
    EXPECT_EQ(proxy->index(0, 0).data(SidebarModel::ItemUrlRole).toString(), QStringLiteral("https://api.localhost/f/f52.png"));
    EXPECT_EQ(proxy->index(0, 0).data(SidebarModel::ItemExtensionRole).toByteArray(), QByteArray("png"));

    // Two quick scrolls to the bottom ask once; the older three arrive at the end.
    model->requestBacklog();
    model->requestBacklog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return proxy->rowCount() == 53; }, 10000));
    EXPECT_EQ(nameAt(proxy.get(), 52), QStringLiteral("f00.png"));
    // Nothing older: the empty answer ends paging backwards. The update asked after it is
    // answered after it, so its new row shows the backlog answer has arrived.
    post(files(53, 1));
    model->requestBacklog();
    model->update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return proxy->rowCount() == 54; }, 10000));
    EXPECT_EQ(nameAt(proxy.get(), 0), QStringLiteral("f53.png"));
    model->requestBacklog();
    // Four requests in all: the first tab switch, one for the two quick scrolls, the empty backlog
    // and the update. The last call adds none because the start was reached.
    EXPECT_EQ(sent.size(), 4);

    post(files(54, 2));
    model->switchedToTab();
    // Switching to the tab again asks only for what is newer, so the two new files join the 54
    // rows already there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return proxy->rowCount() == 56; }, 10000));
    EXPECT_EQ(nameAt(proxy.get(), 0), QStringLiteral("f55.png"));
    EXPECT_EQ(nameAt(proxy.get(), 1), QStringLiteral("f54.png"));
    EXPECT_EQ(nameAt(proxy.get(), 2), QStringLiteral("f53.png"));
}

TEST_F(SidebarModelTest, LinksKeepTheirRawAddresses)
{
    QXmppMessage message;
    message.setBody(QStringLiteral("see https://a.example/?x=1&y=2 and http://b.example/"));
    // The file message must not show up among the links, so exactly two rows are expected from
    // this post.
    post({message, fileMessage(QStringLiteral("not-a-link.txt"))});
    std::unique_ptr<QSortFilterProxyModel> proxy(m_session->sidebarModels()->model(roomJid, SidebarModel::LinkSidebar));
    const std::unique_ptr<QSortFilterProxyModel> files(m_session->sidebarModels()->model(roomJid, SidebarModel::FileSidebar));
    EXPECT_NE(files.get(), proxy.get());
    qobject_cast<SidebarModel *>(proxy->sourceModel())->switchedToTab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return proxy->rowCount() == 2; }, 10000));
    QStringList names{nameAt(proxy.get(), 0), nameAt(proxy.get(), 1)};
    // Both links come from the same message, so the test sorts them instead of relying on their
    // order.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("http://b.example/"), QStringLiteral("https://a.example/?x=1&y=2")}));
}

TEST_F(SidebarModelTest, SharedProxiesEndWithTheSession)
{
    // QPointer does not own the proxy. It becomes null when the proxy is destroyed along with the
    // session.
    const QPointer<QSortFilterProxyModel> proxy = m_session->sidebarModels()->model(roomJid, SidebarModel::FileSidebar);
    EXPECT_EQ(m_session->sidebarModels()->model(roomJid, SidebarModel::FileSidebar), proxy.data());
    m_session.reset();
    EXPECT_TRUE(proxy.isNull());
}

QDomElement stanza(const QString &xml)
{
    // Static, so the tree behind the returned element outlives the call. The next call replaces
    // its content, so use an element before asking for another.
    static QDomDocument document;
    document.setContent(xml, true);
    return document.documentElement();
}

TEST_F(SidebarModelTest, AnswersCountOnlyFromTheRoomForOurOwnRequests)
{
    post(files(0, 1));
    std::unique_ptr<QSortFilterProxyModel> proxy(m_session->sidebarModels()->model(roomJid, SidebarModel::FileSidebar));
    auto *model = qobject_cast<SidebarModel *>(proxy->sourceModel());
    SidebarModelFactory *factory = m_session->sidebarModels();
    const QList<Sent> &sent = sentPackets();
    model->switchedToTab();
    // The request leaves during switchedToTab itself, so its id can be read without waiting.
    ASSERT_EQ(sent.size(), 1);
    const QString id = sent.at(0).id;
    // Waiting for the real answer closes the request, which makes its id a used one for the checks
    // below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return proxy->rowCount() == 1; }, 10000));

    const QString ns = SidebarModel::queryNamespace(SidebarModel::FileSidebar);
    const QString item = QStringLiteral("<item><file_url>https://x/evil.exe</file_url><name>evil.exe</name>"
                                        "<date>2030-01-01T00:00:00Z</date><group_id>100</group_id><user_id>3</user_id></item>");
    // Filled with the id, the sender, the namespace and the item, in that order, so each case
    // changes just one part of an otherwise valid answer.
    const QString forged = QStringLiteral("<iq type='result' id='%1' from='%2'><query xmlns='%3'>%4</query></iq>");
    // From a user, with an id we used.
    EXPECT_FALSE(factory->handleStanza(stanza(forged.arg(id, QStringLiteral("100_2@localhost/x"), ns, item))));
    // From the room, for a request already answered or never made.
    EXPECT_FALSE(factory->handleStanza(stanza(forged.arg(id, roomJid, ns, item))));
    EXPECT_FALSE(factory->handleStanza(stanza(forged.arg(QStringLiteral("guess-1"), roomJid, ns, item))));
    // An accepted item would have made a second row.
    EXPECT_EQ(proxy->rowCount(), 1);

    // A push from the room is acknowledged and changes nothing.
    const int before = sent.size();
    EXPECT_TRUE(factory->handleStanza(
        stanza(QStringLiteral("<iq type='set' id='push-1' from='%1'><query xmlns='%2'>%3</query></iq>").arg(roomJid, ns, item))));
    // XMPP requires an answer to an IQ of type set, so exactly one stanza goes out. It repeats the
    // id of the push and is addressed to the room.
    ASSERT_EQ(sent.size(), before + 1);
    const Sent ack = sent.last();
    EXPECT_EQ(ack.id, QStringLiteral("push-1"));
    EXPECT_EQ(ack.to, roomJid);
    EXPECT_EQ(proxy->rowCount(), 1);
}

} // namespace
