/*
 * Signs Alice and Bob in to the suite's service and gives tests ways to act through a session and
 * to record what a conversation shows. SetUp points the environment at the running service and
 * then signs both in through signIn, which also serves for further users. The helpers turn
 * asynchronous requests into calls that return once the effect is seen, or with null or false when
 * it does not come in time. RoomPage collects the blocks that a conversation's signals deliver.
 */
#include "tests/zindle/rooms/TwoSessions.h"

#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/roomnrostermodels/RoomListModel.h"
#include "zindle/xmpp/ZinMucManager.h"
#include "zindle/xmpp/ZinMucRoom.h"
#include "zindle/xmpp/ZinXmppClient.h"

#include <QUuid>

// These have external linkage only because the header declares them extern first; a const at
// namespace scope would otherwise be private to its file.
const QString lobbyJid = QStringLiteral("100_lobby@conference.localhost");
const QString aliceJid = QStringLiteral("100_1@localhost");
const QString bobJid = QStringLiteral("100_2@localhost");
const QString carolJid = QStringLiteral("100_3@localhost");

RoomPage::RoomPage(Conversation *conversation)
{
    QObject::connect(conversation, &Conversation::clearBacklog, conversation, [this] {
        // The information lines are kept on a clear; only the message blocks start over.
        html.clear();
        appended.clear();
        ++cleared;
    });
    QObject::connect(conversation, &Conversation::appendMessage, conversation, [this](const QString &block) {
        html += block;
        appended << block;
    });
    // Older history goes to the front of html only, so the appended list holds just the blocks
    // added at the end.
    QObject::connect(conversation, &Conversation::prependMessage, conversation,
                     [this](const QString &block) { html.prepend(block); });
    if (auto *room = qobject_cast<ChatRoom *>(conversation)) {
        QObject::connect(room, &ChatRoom::appendInfoMessage, room,
                         [this](const QString &, const QString &block) { infoLines << block; });
    }
}

void RecordingView::onMessageNotification(const QString &sender, const QString &body, bool)
{
    received << sender + QLatin1Char(' ') + body;
}

void TwoSessions::SetUp()
{
    ChatServiceTest::SetUp();
    // The base class has to start the service first, since its port and authority are needed
    // before a session can connect.
    m_environment.setServicePort(service().port());
    m_environment.trustOnly(service().caCertificates());
    alice = signIn(aliceEmail, alicePassword);
    bob = signIn(QStringLiteral("bob@example.com"), QStringLiteral("bob-demo-pw"));
    ASSERT_TRUE(alice && bob);
}

void TwoSessions::TearDown()
{
    alice.reset();
    bob.reset();
}

std::unique_ptr<ServerConnection> TwoSessions::signIn(const QString &email, const QString &password)
{
    auto session = SessionEnvironment::makeSession();
    if (!signInAndLoad(*session, email, password))
        return nullptr;
    return session;
}

ChatRoom *TwoSessions::joinAndWait(ServerConnection &session, const QString &roomJid)
{
    ChatRoom *room = session.roomList()->joinRoom(roomJid);
    const bool complete = waitUntil([&session, roomJid] {
        ZinMucRoom *zinRoom = session.client()->zinMucManager()->room(roomJid);
        return zinRoom && zinRoom->haveBacklog();
    });
    return complete ? room : nullptr;
}

ChatRoom *TwoSessions::createRoom(const QString &name, ZinDiscoveryItem::Privacy privacy)
{
    // Eight hexadecimal digits of a random UUID keep the name apart from rooms that other tests
    // made on the same service.
    const QString unique = name + QLatin1Char(' ') + QUuid::createUuid().toString(QUuid::Id128).left(8);
    ChatRoom *room = alice->createRoom(unique, QStringLiteral("made by a test"), privacy);
    if (!room || !waitUntil([&] { return room->isJoined() && alice->roomList()->contains(room->jid()); }))
        return nullptr;
    return room;
}

bool TwoSessions::control(ServerConnection &session, const QString &commandXml)
{
    const RawIq iq = testControl(QStringLiteral("localhost"), commandXml);
    bool answered = false;
    // Connected before the packet goes out, so the answer cannot be missed. Any reply with the
    // same id counts, an error too: true means answered, not carried out.
    const auto connection = QObject::connect(&session, &ServerConnection::iqReceived,
                                             [&answered, id = iq.id()](const QXmppIq &reply) { answered |= reply.id() == id; });
    session.sendPacket(iq);
    const bool done = waitUntil([&] { return answered; });
    // The handler refers to a local variable, so it must be gone before this method returns.
    QObject::disconnect(connection);
    return done;
}
