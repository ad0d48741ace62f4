/*
 * Drives one-to-one conversations end to end, with a signed-in session on one side, plain XMPP
 * clients on the other and a running chat service between them. The fixture connects Bob before
 * each test, while the tests call signIn themselves, so they can choose the account and prepare
 * the service first. They send stanzas, wait for the effect and read it from PageLog,
 * RecordingView, signal spies or the recorded history requests. Delivery is asynchronous, so where
 * something must not happen, a later marker message or an answered IQ often shows that the earlier
 * stanza has been handled.
 */
#include "tests/service/ChatServiceTest.h"
#include "tests/zindle/support/MessageLog.h"
#include "tests/zindle/support/SessionFixture.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/conversations/OneToOne.h"
#include "zindle/common/conversations/OneToOneManager.h"
#include "zindle/common/conversations/ZindleHistoryRequestIq.h"
#include "zindle/common/roomnrostermodels/RosterModel.h"

#include <QDomDocument>
#include <QSignalSpy>
#include <QTest>
#include <QRegularExpression>
#include <QXmppPingIq.h>

#include <gtest/gtest.h>

namespace {

const QString aliceJid = QStringLiteral("100_1@localhost");
const QString bobJid = QStringLiteral("100_2@localhost");
const QString carolJid = QStringLiteral("100_3@localhost");
const QString bobEmail = QStringLiteral("bob@example.com");
const QString bobPassword = QStringLiteral("bob-demo-pw");

// The sender stays empty because the service fills it in from the stream the message came on. An
// id is passed only where a test needs a particular one, as when Bob reuses the id of Alice's
// message.
QXmppMessage chat(const QString &to, const QString &body, const QString &id = QString())
{
    QXmppMessage message(QString(), to, body);
    message.setType(QXmppMessage::Chat);
    message.setId(id);
    return message;
}

QXmppElement element(const QString &xml)
{
    // The second argument of setContent turns on namespace processing, so the xmlns of the text
    // becomes the namespace of the element.
    QDomDocument document;
    document.setContent(xml, true);
    return QXmppElement(document.documentElement());
}

// What a conversation shows, in order.
struct PageLog {
    // Each signal becomes one string with its kind in front, so kind, content and order can be
    // checked together: an update of block m1 to hi is stored as update:m1:hi. The slots hold
    // this, so a log must stay where it was built.
    explicit PageLog(Conversation *conversation)
    {
        QObject::connect(conversation, &Conversation::appendMessage, &receiver,
                         [this](const QString &html) { entries << QStringLiteral("append:") + html; });
        QObject::connect(conversation, &Conversation::prependMessage, &receiver,
                         [this](const QString &html) { entries << QStringLiteral("prepend:") + html; });
        QObject::connect(conversation, &Conversation::updateMessage, &receiver,
                         [this](const QString &id, const QString &html) { entries << QStringLiteral("update:%1:%2").arg(id, html); });
        QObject::connect(conversation, &Conversation::messageNotSent, &receiver,
                         [this](const QString &id) { entries << QStringLiteral("notsent:") + id; });
    }
    // Both conditions must hold for the same entry. With a null text the prefix alone decides,
    // which is how a test asks whether a block was updated at all.
    bool has(const QString &prefix, const QString &text) const
    {
        for (const QString &entry : entries)
            if (entry.startsWith(prefix) && entry.contains(text))
                return true;
        return false;
    }
    QStringList entries;
    // The conversation outlives the log: the connections end with it.
    QObject receiver;
};

struct RecordingView : ConversationView {
    void onMessageNotification(const QString &sender, const QString &body, bool) override
    {
        // Sender and body are joined by a space, as in 100_2@localhost n1, so one list comparison
        // covers who wrote, what was written and in which order.
        received << sender + QLatin1Char(' ') + body;
    }
    QStringList received;
};

// Alice's session, and Bob on a plain client of his own.
class OneToOneTest : public ChatServiceTest
{
protected:
    void SetUp() override
    {
        ChatServiceTest::SetUp();
        // The base SetUp has to run first, as port and certificates are read from its service. The
        // environment is set before signIn creates a session, which needs both to connect.
        m_environment.setServicePort(service().port());
        m_environment.trustOnly(service().caCertificates());
        m_bob = std::make_unique<XmppTestClient>(service(), bobEmail, bobPassword);
        ASSERT_TRUE(m_bob->connectAndWait());
        QObject::connect(m_bob->client.get(), &QXmppClient::messageReceived,
                         [this](const QXmppMessage &message) { bobReceived << message; });
    }

    void signIn(const QString &email, const QString &password)
    {
        m_session = SessionEnvironment::makeSession();
        ASSERT_TRUE(signInAndLoad(*m_session, email, password));
        // Recording starts only after loading has finished, so historyRequests holds what the test
        // itself causes and its count starts from 0.
        QObject::connect(m_session.get(), &ServerConnection::packetSent, m_session.get(), [this](const QXmppStanza &stanza) {
            // The cast picks the history requests out of all the stanzas sent. They are kept as
            // XML text, so tests can search for single attributes.
            if (dynamic_cast<const ZindleHistoryRequestIq *>(&stanza))
                historyRequests << serialized(stanza);
        });
    }

    // A test-control command from Alice's session; later requests of hers see its effect.
    bool controlSession(const QString &commandXml)
    {
        const RawIq iq = testControl(QStringLiteral("localhost"), commandXml);
        bool answered = false;
        const QObject call;  // the session outlives `answered`: the connection ends with the call
        // Other IQs may arrive in the meantime: only the matching id sets the flag, and |= keeps
        // it set when a later reply has another id.
        QObject::connect(m_session.get(), &ServerConnection::iqReceived, &call,
                         [&answered, id = iq.id()](const QXmppIq &reply) { answered |= reply.id() == id; });
        m_session->sendPacket(iq);
        return waitUntil([&] { return answered; });
    }

    // The test body has returned by now and its locals are gone. Deleting the context object cuts
    // the slots that refer to them before the session is destroyed.
    void TearDown() override { m_body.reset(); }

    OneToOneManager *manager() const { return m_session->oneToOneManager(); }
    // The context of connections whose slots use the test body's locals: the session and its
    // conversations outlive them, and their end may still emit.
    QObject *body() const { return m_body.get(); }

    bool waitForInitialHistory(OneToOne *conversation)
    {
        return waitUntil([conversation] { return conversation->initialBacklogDone(); });
    }

    // Members are destroyed in reverse order, so the environment is still in place while the
    // session and Bob's client end.
    SessionEnvironment m_environment;
    // Filled by Bob's client and Alice's session until they are gone: declared before them.
    QList<QXmppMessage> bobReceived;
    QStringList historyRequests;
    std::unique_ptr<XmppTestClient> m_bob;
    std::unique_ptr<ServerConnection> m_session;
    std::unique_ptr<QObject> m_body = std::make_unique<QObject>();
};

// A message from a peer without an open conversation starts one by itself. The history loaded for
// it ends with that same message, so live block and history have to be merged into one.
TEST_F(OneToOneTest, FirstMessageOpensTheConversationOnceAndMergesWithHistory)
{
    signIn(aliceEmail, alicePassword);
    QSignalSpy started(manager(), &OneToOneManager::oneToOneStarted);
    QSignalSpy conversations(manager(), &OneToOneManager::conversationStarted);
    OneToOne *conversation = nullptr;
    std::unique_ptr<PageLog> page;
    // The log is created inside the slot because the first block is appended before the wait below
    // is over; a log attached after it would miss that entry.
    QObject::connect(manager(), &OneToOneManager::oneToOneStarted, body(), [&](OneToOne *started) {
        conversation = started;
        page = std::make_unique<PageLog>(started);
    });

    MessageLog log;
    m_bob->client->sendPacket(chat(aliceJid, QStringLiteral("hello alice")));
    ASSERT_TRUE(waitUntil([&] { return conversation && conversation->initialBacklogDone(); }));
    // Message contents stay out of the log unless asked for.
    EXPECT_TRUE(log.contains(QtDebugMsg, QStringLiteral("First message!")));
    EXPECT_FALSE(log.contains(QtDebugMsg, QStringLiteral("hello alice")));
    m_bob->client->sendPacket(chat(aliceJid, QStringLiteral("still there?")));
    ASSERT_TRUE(waitUntil([&] { return page->has(QStringLiteral("append:"), QStringLiteral("still there?")); }));

    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(conversations.count(), 1);
    EXPECT_EQ(conversation->jid(), bobJid);
    // The three are the append of the first message, the update that replaces it with the history
    // and the append of the second message.
    ASSERT_GE(page->entries.size(), 3);
    EXPECT_TRUE(page->entries[0].startsWith(QStringLiteral("append:")));
    EXPECT_TRUE(page->entries[0].contains(QStringLiteral("firstmessage")));
    EXPECT_TRUE(page->entries[0].contains(QStringLiteral("hello alice")));
    // The history already ends with the first message: it replaces that block.
    EXPECT_TRUE(page->entries[1].startsWith(QStringLiteral("update:firstmessage:")));
    EXPECT_TRUE(conversation->firstMessagePending());
    // The append and the update each carry the text. A third entry with it would mean that the
    // history was also added as a block of its own.
    EXPECT_EQ(page->entries.filter(QStringLiteral("hello alice")).size(), 2);
}

// The conversation carries the peer's profile and roster presence for its tab.
TEST_F(OneToOneTest, CarriesThePeersProfileAndPresence)
{
    signIn(aliceEmail, alicePassword);
    OneToOne *conversation = m_session->startOneToOne(bobJid);
    QSignalSpy retrieved(conversation, &OneToOne::profileRetrieved);
    // The profile comes from the service after the conversation has opened, so it has to be waited
    // for before its fields are read.
    ASSERT_TRUE(waitUntil([&] { return conversation->profile().isValid(); }));
    EXPECT_EQ(conversation->profile().jid(), bobJid);
    EXPECT_EQ(conversation->profile().name(), QStringLiteral("Bob Baker"));
    EXPECT_EQ(conversation->profile().title(), QStringLiteral("Designer"));
    EXPECT_GE(retrieved.count(), 1); // repeated when the photo cannot be fetched

    ASSERT_TRUE(waitUntil([&] { return conversation->presenceStatus() != 0; }));
    QXmppPresence away;
    away.setAvailableStatusType(QXmppPresence::Away);
    away.setStatusText(QStringLiteral("at lunch"));
    m_bob->client->setClientPresence(away);
    ASSERT_TRUE(waitUntil([&] { return conversation->statusText() == QStringLiteral("at lunch"); }));
    // The conversation must agree with the roster model about the same JID, otherwise its tab and
    // the roster would show different states.
    EXPECT_EQ(conversation->presenceStatus(), RosterModel::availableStatus(bobJid));
    EXPECT_NE(conversation->presenceStatus(), 0);
}

// Alice's message is appended at once and replaced when the service sends her copy back. The
// second half shows that an equal id is not enough for that replacement: the sender has to match
// as well.
TEST_F(OneToOneTest, EchoReplacesOnlyTheSendersPendingBlock)
{
    signIn(aliceEmail, alicePassword);
    OneToOne *conversation = m_session->startOneToOne(bobJid);
    ASSERT_TRUE(waitForInitialHistory(conversation));
    // The log is attached after the initial history, so its first entry is the block of the first
    // message sent here.
    PageLog page(conversation);

    const QString first = conversation->sendMessage(QStringLiteral("one"));
    // The id returned by sendMessage is the one named in the update, which ties the echo to the
    // block waiting for it.
    ASSERT_TRUE(waitUntil([&] { return page.has(QStringLiteral("update:") + first + QLatin1Char(':'), QStringLiteral("one")); }));
    EXPECT_TRUE(page.entries[0].startsWith(QStringLiteral("append:")));

    // The service loses the copy of the next one; Bob answers with a message reusing its id.
    ASSERT_TRUE(controlSession(QStringLiteral("<drop-echo/>")));
    // With the echo dropped, only this timeout can end the wait for it, so it is set before the
    // message goes out.
    conversation->setEchoTimeout(3000);
    const QString second = conversation->sendMessage(QStringLiteral("two"));
    // From the ninth character on the id is a running number: if the first message has 4 there,
    // the second must have 5.
    EXPECT_EQ(second.mid(8).toInt(), first.mid(8).toInt() + 1);
    ASSERT_TRUE(waitUntil([&] { return !bobReceived.isEmpty() && bobReceived.last().body() == QStringLiteral("two"); }));
    EXPECT_EQ(bobReceived.last().id(), second);
    // Bob knows the id from the copy he received. If blocks were matched by id alone, his text
    // would replace Alice's pending message.
    m_bob->client->sendPacket(chat(aliceJid, QStringLiteral("not yours"), second));
    ASSERT_TRUE(waitUntil([&] { return page.has(QStringLiteral("append:"), QStringLiteral("not yours")); }));
    EXPECT_FALSE(page.has(QStringLiteral("update:") + second, QString()));
    // Never copied back: reported, not silently dropped.
    ASSERT_TRUE(waitUntil([&] { return page.entries.contains(QStringLiteral("notsent:") + second); }));
}

// With 55 messages and a page size of 50, the first page holds m06 to m55, the second m01 to m05,
// and the third is empty. The numbers are padded to two digits so that the searches are exact: m5
// would also be found inside m50.
TEST_F(OneToOneTest, PagingAsksForTheNewestThenOlderPagesUntilTheStart)
{
    // Carol is offline while Bob writes; the service keeps the history anyway.
    for (int i = 1; i <= 55; ++i)
        m_bob->client->sendPacket(chat(carolJid, QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0'))));
    // Bob's own request is answered after the service has stored everything sent before it.
    ZindleHistoryRequestIq bobsRequest;
    bobsRequest.setTo(carolJid);
    bobsRequest.chat = true;
    ASSERT_TRUE(m_bob->sendToServerAndWait(bobsRequest));
    signIn(QStringLiteral("carol@example.com"), QStringLiteral("carol-demo-pw"));

    OneToOne *conversation = m_session->startOneToOne(bobJid);
    PageLog page(conversation);
    ASSERT_TRUE(waitForInitialHistory(conversation));
    // The whole first page arrives as one block, so 50 messages make a single entry.
    ASSERT_EQ(page.entries.size(), 1);
    EXPECT_TRUE(page.entries[0].contains(QStringLiteral("m06")));
    EXPECT_TRUE(page.entries[0].contains(QStringLiteral("m55")));
    EXPECT_FALSE(page.entries[0].contains(QStringLiteral("m05")));

    conversation->retrieveMoreBacklog();
    // This call comes while the first is still unanswered and must not send a request of its own;
    // the count at the end of the test would show it.
    conversation->retrieveMoreBacklog();
    ASSERT_TRUE(waitUntil([&] { return page.entries.size() == 2; }));
    EXPECT_TRUE(page.entries[1].startsWith(QStringLiteral("prepend:")));
    EXPECT_TRUE(page.entries[1].contains(QStringLiteral("m01")));
    EXPECT_TRUE(page.entries[1].contains(QStringLiteral("m05")));
    EXPECT_FALSE(page.entries[1].contains(QStringLiteral("m06")));
    // The older page is placed above the newer one as a whole, but inside it the messages still
    // run from old to new.
    EXPECT_LT(page.entries[1].indexOf(QStringLiteral("m01")), page.entries[1].indexOf(QStringLiteral("m05")));

    conversation->retrieveMoreBacklog();
    ASSERT_TRUE(waitUntil([&] { return page.entries.size() == 3; }));
    // An empty answer still raises prependMessage, with nothing to show. The entry is then just
    // the tag, and the conversation knows that it has reached the start.
    EXPECT_EQ(page.entries[2], QStringLiteral("prepend:"));
    EXPECT_TRUE(conversation->startOfHistoryReached());
    conversation->retrieveMoreBacklog();

    // Opening the conversation sends one request and the four calls of retrieveMoreBacklog add
    // only two: the doubled call and the one after the start was reached send nothing.
    ASSERT_EQ(historyRequests.size(), 3);
    EXPECT_TRUE(historyRequests[0].contains(QStringLiteral("maxstanzas=\"50\"")));
    EXPECT_FALSE(historyRequests[0].contains(QStringLiteral("before=")));
    EXPECT_TRUE(historyRequests[0].contains(QStringLiteral("type=\"chat\"")));
    // Requests for older pages name the point to go back from and leave out the page size, which
    // only the first request carries.
    for (int i : {1, 2}) {
        EXPECT_TRUE(historyRequests[i].contains(QStringLiteral("before=\""))) << historyRequests[i].toStdString();
        EXPECT_FALSE(historyRequests[i].contains(QStringLiteral("maxstanzas")));
    }
}

// A history request that gets no answer must not block the conversation for good. Until the
// timeout no second request goes out and no result from another address is accepted; afterwards a
// new request works as usual.
TEST_F(OneToOneTest, AnUnansweredHistoryRequestTimesOut)
{
    signIn(aliceEmail, alicePassword);
    ASSERT_TRUE(controlSession(QStringLiteral("<ignore-history/>")));
    OneToOne *conversation = m_session->startOneToOne(bobJid);
    QSignalSpy shown(conversation, &OneToOne::initialBacklogReceived);
    ASSERT_TRUE(conversation->historyRequestPending());
    // Dropped because the first request is still open, so the count stays at 1.
    conversation->retrieveMoreBacklog();
    EXPECT_EQ(historyRequests.size(), 1);

    // Only the peer's bare JID, where the service answers, may end the request.
    const QRegularExpressionMatch pendingId = QRegularExpression(QStringLiteral(" id=\"([^\"]+)\"")).match(historyRequests[0]);
    ASSERT_TRUE(pendingId.hasMatch());
    XmppTestClient carol(service(), QStringLiteral("carol@example.com"), QStringLiteral("carol-demo-pw"));
    ASSERT_TRUE(carol.connectAndWait());
    // Carol answers from a foreign JID and Bob from his full JID, with the resource of his client,
    // while the request went to his bare JID. Both use the correct id, so only the sender can give
    // them away.
    for (XmppTestClient *forger : {&carol, m_bob.get()}) {
        QXmppIq forged(QXmppIq::Result);
        forged.setId(pendingId.captured(1));
        // An IQ meant for a client has to name its full JID; one sent to the bare JID would be
        // handled by the service on the user's behalf.
        forged.setTo(m_session->client()->configuration().jid());
        forger->client->sendPacket(forged);
        // The chat message follows the forged result on the same stream, so once it shows, the
        // result has been dealt with.
        forger->client->sendPacket(chat(aliceJid, QStringLiteral("forged")));
    }
    int forgedSeen = 0;
    QObject::connect(conversation, &Conversation::appendMessage, body(), [&](const QString &html) { forgedSeen += html.contains(QStringLiteral("forged")); });
    // Bob's marker lands in the open conversation and Carol's opens one of her own, so the two
    // senders need different checks.
    ASSERT_TRUE(waitUntil([&] { return forgedSeen == 1 && manager()->hasConversation(carolJid); }));
    EXPECT_TRUE(conversation->historyRequestPending());

    // The request is already open at this point, so a new timeout has to take effect for it too.
    conversation->setHistoryTimeout(1000);
    ASSERT_TRUE(waitUntil([&] { return !conversation->historyRequestPending(); }));
    conversation->retrieveMoreBacklog();
    // Carol's conversation may ask for its history as well, so only requests to Bob's JID are
    // counted: the ignored one and the one sent after the timeout.
    EXPECT_EQ(historyRequests.filter(QStringLiteral("to=\"%1\"").arg(bobJid)).size(), 2);
    ASSERT_TRUE(waitUntil([&] { return shown.count() == 1; }));
}

// Notifications that arrive before a view exists are kept and handed over in order when one is
// bound.
TEST_F(OneToOneTest, NotificationsQueueUntilTheViewIsBound)
{
    signIn(aliceEmail, alicePassword);
    OneToOne *conversation = nullptr;
    QObject::connect(manager(), &OneToOneManager::oneToOneStarted, body(), [&](OneToOne *started) { conversation = started; });
    for (const char *body : {"n1", "n2", "n3"})
        m_bob->client->sendPacket(chat(aliceJid, QString::fromLatin1(body)));
    ASSERT_TRUE(waitUntil([&] { return conversation && conversation->hasUnreadMessage() && conversation->initialBacklogDone(); }));
    PageLog page(conversation);
    m_bob->client->sendPacket(chat(aliceJid, QStringLiteral("marker")));
    // Once the marker is shown the messages before it have been handled too, so all four
    // notifications are waiting when the view is bound.
    ASSERT_TRUE(waitUntil([&] { return page.has(QStringLiteral("append:"), QStringLiteral("marker")); }));

    RecordingView view;
    conversation->setView(&view);
    const QString bob = bobJid;
    EXPECT_EQ(view.received.filter(QRegularExpression(QStringLiteral(" n\\d|marker"))),
              (QStringList{bob + " n1", bob + " n2", bob + " n3", bob + " marker"}));
    conversation->setView(&view);
    // Handing over empties the queue: binding the same view again leaves the count at 4 and does
    // not raise it to 8.
    EXPECT_EQ(view.received.size(), 4);
}

TEST_F(OneToOneTest, OnlyTheMentionNameFromTheStartUpDataMentions)
{
    signIn(aliceEmail, alicePassword);
    // The service lists no own roster entry: the name comes with the start-up data.
    ASSERT_EQ(m_session->myMentionName(), QStringLiteral("alice"));
    OneToOne *conversation = m_session->startOneToOne(bobJid);
    ASSERT_TRUE(waitForInitialHistory(conversation));
    PageLog page(conversation);
    // The @ here is followed by a space and not by the name. This message goes first, since a real
    // mention would raise the flag that must still be down.
    m_bob->client->sendPacket(chat(aliceJid, QStringLiteral("lunch @ noon")));
    ASSERT_TRUE(waitUntil([&] { return page.has(QStringLiteral("append:"), QStringLiteral("noon")); }));
    EXPECT_FALSE(conversation->wasMentioned());
    m_bob->client->sendPacket(chat(aliceJid, QStringLiteral("see you @alice")));
    EXPECT_TRUE(waitUntil([&] { return conversation->wasMentioned(); }));
}

// A Gone state closes the conversation only when it comes from another device of the same user.
// The same state from the peer leaves it open.
TEST_F(OneToOneTest, GoneFromTheUsersOtherResourceClosesTheConversation)
{
    signIn(aliceEmail, alicePassword);
    XmppTestClient otherDevice(service(), aliceEmail, alicePassword);
    ASSERT_TRUE(otherDevice.connectAndWait());
    // QPointer becomes null when the conversation is deleted, so the test can watch for the end
    // without touching a dead object.
    QPointer<OneToOne> conversation = m_session->startOneToOne(bobJid);
    ASSERT_TRUE(waitForInitialHistory(conversation));

    // Bob's own Gone only means he is no longer composing.
    QXmppMessage bobGone = chat(aliceJid, QString());
    bobGone.setState(QXmppMessage::Gone);
    m_bob->client->sendPacket(bobGone);
    m_bob->client->sendPacket(chat(aliceJid, QStringLiteral("after gone")));
    PageLog page(conversation);
    // The message sent after Bob's Gone has been shown, so the Gone was handled before it and the
    // conversation is still there.
    ASSERT_TRUE(waitUntil([&] { return page.has(QStringLiteral("append:"), QStringLiteral("after gone")); }));
    ASSERT_TRUE(conversation);

    // Addressed to Bob, not to Alice: her session has to act on the copy of what her other device
    // sent.
    QXmppMessage gone = chat(bobJid, QString());
    gone.setState(QXmppMessage::Gone);
    otherDevice.client->sendPacket(gone);
    ASSERT_TRUE(waitUntil([&] { return conversation.isNull(); }));
    EXPECT_FALSE(manager()->hasConversation(bobJid));
}

TEST_F(OneToOneTest, HistoryArrivingForAClosedConversationOpensNothing)
{
    signIn(aliceEmail, alicePassword);
    QSignalSpy started(manager(), &OneToOneManager::oneToOneStarted);
    m_bob->client->sendPacket(chat(aliceJid, QStringLiteral("kept in the history")));
    ASSERT_TRUE(waitUntil([&] { return started.count() == 1; }));

    // Closed before the answer to its history request comes.
    delete m_session->startOneToOne(bobJid);
    // The call above returned the conversation that Bob's message had opened. This one finds none,
    // so it creates a second, which takes the count to 2, and deletes it with its request still
    // open.
    delete m_session->startOneToOne(bobJid);
    ASSERT_EQ(started.count(), 2);
    // Answered after that history, which went out before it.
    ASSERT_TRUE(controlSession(QStringLiteral("<drop-echo/>")));
    // Runs what the late answer may have queued, so a conversation opened with a delay would still
    // be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(started.count(), 2);
    EXPECT_FALSE(manager()->hasConversation(bobJid));
}

// The action is the child element placed in the message, and the signal is the word the matching
// slot writes into calls. A null signal stands for an element that is consumed without telling
// anyone.
struct CallCase {
    const char *action;
    const char *signal;
};

TEST_F(OneToOneTest, CallElementsRaiseTheirSignalsAndAreConsumed)
{
    signIn(aliceEmail, alicePassword);
    QStringList calls;
    QObject::connect(manager(), &OneToOneManager::ringing, body(), [&](const QString &jid) { calls << "ringing " + jid; });
    QObject::connect(manager(), &OneToOneManager::hangingUp, body(), [&](const QString &jid) { calls << "hangup " + jid; });
    QObject::connect(manager(), &OneToOneManager::declinedCall, body(), [&](const QString &jid) { calls << "decline " + jid; });
    QObject::connect(manager(), &OneToOneManager::callError, body(),
                     [&](const QString &jid, const QString &text) { calls << "error " + jid + " " + text; });
    QSignalSpy started(manager(), &OneToOneManager::oneToOneStarted);
    QStringList shown;
    // Each conversation is hooked as soon as it starts, so a call message's body shown in any of
    // them would end up in the list.
    QObject::connect(manager(), &OneToOneManager::oneToOneStarted, body(), [&](OneToOne *conversation) {
        QObject::connect(conversation, &Conversation::appendMessage, body(), [&](const QString &html) { shown << html; });
    });

    const CallCase cases[] = {{"call", "ringing"}, {"hangup", "hangup"}, {"decline", "decline"}, {"accept", nullptr}};
    for (const CallCase &callCase : cases) {
        calls.clear();
        QXmppMessage message = chat(aliceJid, QStringLiteral("a body that must not show"));
        message.setExtensions({element(QStringLiteral("<x xmlns='%1'><%2/></x>").arg(OneToOneManager::callNamespace(), callCase.action))});
        m_bob->client->sendPacket(message);
        // The marker behind it shows the call message has been handled.
        m_bob->client->sendPacket(chat(aliceJid, QString::fromLatin1(callCase.action)));
        // The previous conversation was deleted at the end of its round, so this becomes true only
        // through stanzas of the current one.
        ASSERT_TRUE(waitUntil([&] { return manager()->hasConversation(bobJid); })) << callCase.action;
        const QStringList expected = callCase.signal ? QStringList{QString::fromLatin1(callCase.signal) + " " + bobJid} : QStringList();
        EXPECT_EQ(calls, expected) << callCase.action;
        // Returns the open conversation instead of making a new one. Deleting it lets the next
        // round start without a conversation for Bob.
        delete m_session->startOneToOne(bobJid);
        QCoreApplication::processEvents();
    }
    // One conversation per case: each marker opens it again after the round before has deleted it.
    EXPECT_EQ(started.count(), 4);
    EXPECT_TRUE(shown.filter(QStringLiteral("must not show")).isEmpty());

    // A call to someone without a session comes back as an error that keeps the element.
    calls.clear();
    QXmppMessage call = chat(carolJid, QString());
    call.setExtensions({element(QStringLiteral("<x xmlns='%1'><call/></x>").arg(OneToOneManager::callNamespace()))});
    m_session->sendPacket(call);
    ASSERT_TRUE(waitUntil([&] { return !calls.isEmpty(); }));
    EXPECT_EQ(calls, QStringList{"error " + carolJid + " The user is offline."});
    // The bounced call must reach callError only and not open a conversation with the user who is
    // offline.
    EXPECT_FALSE(manager()->hasConversation(carolJid));
}

// An occupant writing privately through a room speaks under the room's JID, like the room itself.
TEST_F(OneToOneTest, CallElementsFromARoomSignalNothing)
{
    signIn(aliceEmail, alicePassword);
    QStringList calls;
    QObject::connect(manager(), &OneToOneManager::ringing, body(), [&](const QString &jid) { calls << jid; });
    QObject::connect(manager(), &OneToOneManager::hangingUp, body(), [&](const QString &jid) { calls << jid; });
    QObject::connect(manager(), &OneToOneManager::declinedCall, body(), [&](const QString &jid) { calls << jid; });
    for (const QString &action : {QStringLiteral("call"), QStringLiteral("hangup"), QStringLiteral("decline")}) {
        QXmppMessage message = callSignal(aliceJid, action);
        // The message goes straight to the manager, because a service would replace the sender
        // with the real one. The room's JID comes first and the occupant's nickname is the
        // resource.
        message.setFrom(QStringLiteral("100_lobby@%1/Bob Baker").arg(m_session->mucHost()));
        // The message is still claimed as a call, so it is not treated as ordinary chat; only the
        // signals are held back.
        EXPECT_TRUE(manager()->hasCallInvite(message)) << action.toStdString();
    }
    EXPECT_EQ(calls.join(QStringLiteral(", ")).toStdString(), "");
}

} // namespace

TEST_F(OneToOneTest, ALiveMessageShownWhileTheHistoryLoadsIsNotShownAgain)
{
    signIn(aliceEmail, alicePassword);
    // The service answers Alice's next history request only after Bob's next message to her
    // went out live, and the answer holds that message too.
    ASSERT_TRUE(controlSession(QStringLiteral("<hold-history/>")));
    OneToOne *conversation = m_session->startOneToOne(bobJid);
    // Attached while the history is still held back, so the log sees both the live block and
    // whatever the answer adds.
    PageLog page(conversation);
    // The service handles Alice's stanzas in order: once a later IQ is answered, it holds the
    // history request.
    QXmppPingIq ping;
    ping.setTo(QStringLiteral("localhost"));
    bool pinged = false;
    QObject::connect(m_session.get(), &ServerConnection::iqReceived, body(),
                     [&pinged, id = ping.id()](const QXmppIq &reply) { pinged |= reply.id() == id; });
    m_session->sendPacket(ping);
    ASSERT_TRUE(waitUntil([&] { return pinged; }));
    m_bob->client->sendPacket(chat(aliceJid, QStringLiteral("while loading")));
    ASSERT_TRUE(waitForInitialHistory(conversation));
    // Joining the entries counts the text whichever signal brought it, so a second copy inside the
    // history block is found just like a separate append.
    EXPECT_EQ(page.entries.join(QString()).count(QStringLiteral("while loading")), 1) << page.entries.join(QStringLiteral("\n")).toStdString();
}
