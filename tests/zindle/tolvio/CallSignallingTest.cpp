// Call elements and media credentials between accounts of the local chat service, with the
// media engine's calls recorded at the controller's boundary.
#include "tests/service/ChatServiceTest.h"
#include "tests/service/streamer/LocalMediaService.h"
#include "tests/zindle/support/MessageLog.h"
#include "tests/zindle/support/SessionFixture.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "tests/zindle/tolvio/RecordingEngine.h"
#include "zindle/common/QueryIq.h"
#include "zindle/common/ServiceNamespaces.h"
#include "zindle/common/TlvText.h"
#include "zindle/common/TolvioController.h"
#include "zindle/common/TolvioIq.h"

#include <QDateTime>
#include <QDomDocument>
#include <QFile>
#include <QMap>
#include <QSignalSpy>
#include <QXmppClientExtension.h>
#include <QXmppLogger.h>
#include <QXmppMessage.h>
#include <QXmppRosterManager.h>
#include <QXmppUtils.h>

#include <gtest/gtest.h>

namespace {

// The service's JIDs are the group, an underscore and the user's number. The scope of a call
// between two users joins both local parts: 100_1 and 100_2 give oto-100_1-100_2.
const QString aliceJid = QStringLiteral("100_1@localhost");
const QString bobJid = QStringLiteral("100_2@localhost");
const QString mucHost = QStringLiteral("conference.localhost");
const QString pairScope = QStringLiteral("oto-100_1-100_2");

QXmppElement element(const QString &xml)
{
    QDomDocument document;
    document.setContent(xml, true);
    return QXmppElement(document.documentElement());
}

// A query with every field filled in and an expiry far ahead. The forged answers and the accepted
// one below carry this same text, so only the stanza around it decides what the controller does
// with it.
QString credentialsQuery(const QString &scope)
{
    return QStringLiteral("<query xmlns='%1'><app_id>1</app_id><user_id>1</user_id><scope_id>%2</scope_id>"
                          "<salt>forged-salt-0123456789</salt><expires>4102444800</expires>"
                          "<signature>00</signature></query>")
        .arg(ServiceNamespaces::call(), scope);
}

// Keeps the credentials requests that reach this client instead of the service, unanswered.
class CredentialsRequests : public QXmppClientExtension
{
public:
    // Returning true ends the handling of the stanza in this client, so no later extension sees
    // the request. Its id is kept so that the test can answer it when it chooses.
    bool handleStanza(const QDomElement &stanza) override
    {
        if (stanza.tagName() != QLatin1String("iq")
            || stanza.firstChildElement(QStringLiteral("query")).namespaceURI() != ServiceNamespaces::call())
            return false;
        ids << stanza.attribute(QStringLiteral("id"));
        return true;
    }
    QStringList ids;
};

// The query of every IQ result this client receives, by the IQ's id; others still see the result.
class QueryAnswers : public QXmppClientExtension
{
public:
    bool handleStanza(const QDomElement &stanza) override
    {
        // Only results are kept: a request answered with an error never appears in the map, and a
        // wait for its id times out. A result without a query is stored as a null element, whose
        // texts read as empty.
        if (stanza.tagName() == QLatin1String("iq") && stanza.attribute(QStringLiteral("type")) == QLatin1String("result"))
            queries.insert(stanza.attribute(QStringLiteral("id")),
                           stanza.firstChildElement(QStringLiteral("query")).cloneNode(true).toElement());
        return false;
    }
    QMap<QString, QDomElement> queries;
};

// The call actions ("call", "hangup", ...) of the call elements a client receives, and the
// bodies of its chat messages.
struct Inbox {
    explicit Inbox(QXmppClient *client)
    {
        QObject::connect(client, &QXmppClient::messageReceived, client, [this](const QXmppMessage &message) {
            // Every message adds an entry here, also one that only carries a call element and has
            // no text of its own.
            bodies << message.body();
            for (const QXmppElement &extension : message.extensions()) {
                if (extension.tagName() == QLatin1String("x")
                    && extension.attribute(QStringLiteral("xmlns")) == ServiceNamespaces::call())
                    actions << extension.firstChildElement().tagName();
            }
        });
    }
    QStringList actions;
    QStringList bodies;
};

// Signs Alice and Bob in to the local service and gives Alice's client to a controller whose
// engine only records. Tests drive the controller, then look at three places: what Bob received,
// what Alice's client wrote (aliceSent) and what the engine was asked (engine->calls). The engine
// answers a connect only when a test calls engine->answer.
class CallSignallingTest : public ChatServiceTest
{
protected:
    void SetUp() override
    {
        ChatServiceTest::SetUp();
        alice = connect(aliceEmail, alicePassword);
        bob = connect(QStringLiteral("bob@example.com"), QStringLiteral("bob-demo-pw"));
        // Without both clients the lines below would dereference a null pointer, so set-up stops
        // here.
        ASSERT_TRUE(alice && bob);
        // Messages to Bob's bare JID reach him once the service has his presence.
        auto *aliceRoster = alice->client->findExtension<QXmppRosterManager>();
        ASSERT_TRUE(waitUntil([&] { return !aliceRoster->getAllPresencesForBareJid(bobJid).isEmpty(); }));
        // Attached after the sign-in, so aliceSent starts with what Alice sends from here on and
        // the sign-in traffic is not in it.
        alice->client->setLogger(&aliceLog);
        // With signal logging each line arrives as a signal instead of going to a file or the
        // console; the handler below keeps the sent ones, in order.
        aliceLog.setLoggingType(QXmppLogger::SignalLogging);
        QObject::connect(&aliceLog, &QXmppLogger::message, [this](QXmppLogger::MessageType type, const QString &text) {
            if (type == QXmppLogger::SentMessage)
                aliceSent << text;
        });
        // The controller takes ownership in the next statement. This plain pointer is for the
        // test's questions and answers, and is valid only until controller.reset().
        engine = new RecordingEngine;
        controller = std::make_unique<TolvioController>(std::unique_ptr<TolvioEngine>(engine));
        controller->setXmppClient(alice->client.get());
        controller->setGroupId("100");
        controller->setDomain(service().domain());
        controller->setMucHost(mucHost);
    }

    void TearDown() override
    {
        // The controller goes first because it holds a plain pointer to Alice's client. Alice is
        // released here rather than with the members, since aliceLog and aliceSent are declared
        // after her and would be destroyed before her client, which still logs while it
        // disconnects.
        controller.reset();
        alice.reset();
        bob.reset();
    }

    std::unique_ptr<XmppTestClient> connect(const QString &email, const QString &password)
    {
        auto client = std::make_unique<XmppTestClient>(service(), email, password);
        // Null when the sign-in failed or timed out, so callers must check the result before using
        // it.
        return client->connectAndWait() ? std::move(client) : nullptr;
    }

    // Sends a chat message after what the sender sent before and waits until Alice has it: by
    // then Alice has handled everything that sender sent earlier.
    bool flush(XmppTestClient &sender, const QString &marker)
    {
        Inbox inbox(alice->client.get());
        // Addressed to the full JID, so it reaches this one connection of Alice's. XMPP keeps the
        // order of stanzas from one sender to one receiver, so the marker proves nothing about
        // other senders: the client passed in must be the one whose stanzas are waited for.
        sender.client->sendPacket(QXmppMessage(QString(), alice->client->configuration().jid(), marker));
        return waitUntil([&] { return inbox.bodies.contains(marker); });
    }

    int indexOfSent(const QString &text) const
    {
        // The position of the first sent stanza that contains the text, or -1. Two positions can
        // be compared to tell which stanza went out first.
        for (int i = 0; i < aliceSent.size(); ++i) {
            if (aliceSent.at(i).contains(text))
                return i;
        }
        return -1;
    }

    SessionEnvironment m_environment;
    std::unique_ptr<XmppTestClient> alice;
    std::unique_ptr<XmppTestClient> bob;
    QXmppLogger aliceLog;
    QStringList aliceSent;
    RecordingEngine *engine = nullptr;
    std::unique_ptr<TolvioController> controller;
};

QString readSecret(const QString &path)
{
    QFile file(path);
    // Trimmed because a line end after the secret would otherwise become part of the key. A file
    // that cannot be opened gives an empty string.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

// Alice's credentials for the scope, signed with the secret the media service checks.
void expectSignedFor(const TLVConnectionDescriptor &descriptor, const QString &scope, const QString &secretFile)
{
    const QString salt = fromTlvString(descriptor.authDetails.salt);
    EXPECT_EQ(fromTlvString(descriptor.scopeId), scope);
    // The number in Alice's JID: 100_1 is user 1 of group 100.
    EXPECT_EQ(descriptor.authDetails.userId, 1);
    EXPECT_GT(descriptor.authDetails.expires, QDateTime::currentSecsSinceEpoch());
    EXPECT_GE(salt.size(), 16);
    // The signature is computed again from the descriptor's own salt and expiry, which change from
    // request to request, and the secret in the file. A change to any signed value on the way to
    // the engine makes the two differ.
    EXPECT_EQ(fromTlvString(descriptor.authDetails.signature).toStdString(),
              signCallCredentials(readSecret(secretFile).toStdString(), LocalMediaService::kAppId, scope.toStdString(),
                                  1, descriptor.authDetails.expires, salt.toStdString()));
}

TEST_F(CallSignallingTest, PlacedVideoCallConnectsWithTheServiceCredentialsAndPublishesAudioAndVideo)
{
    // The inbox, the spies and the log are in place before the call is placed, since none of them
    // sees what came before it.
    Inbox bobInbox(bob->client.get());
    QSignalSpy callInfo(controller.get(), &TolvioController::callInfo);
    QSignalSpy placed(controller.get(), &TolvioController::callPlaced);
    MessageLog log;

    controller->placeCall(bobJid, true);
    ASSERT_TRUE(waitUntil([&] { return engine->calls(QStringLiteral("tlv_connect")).size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return bobInbox.actions.contains(QStringLiteral("call")); }));

    // The call element goes out before the credentials request.
    const int callElement = indexOfSent(QStringLiteral("<call/>"));
    // The empty query is matched as the stream writer wrote it, with double quotes and no
    // children.
    const int request = indexOfSent(QStringLiteral("<query xmlns=\"%1\"/>").arg(ServiceNamespaces::call()));
    // Must hold before the comparison: with the call element missing (-1), a request at any
    // position would pass as later. A missing request needs no check of its own, as -1 is never
    // greater than a valid position.
    ASSERT_GE(callElement, 0);
    EXPECT_GT(request, callElement);

    // The descriptor carries the service's credentials as they are, signed with the secret the
    // media service checks.
    const TLVConnectionDescriptor descriptor = engine->lastConnectDescriptor();
    const QString salt = fromTlvString(descriptor.authDetails.salt);
    const QString signature = fromTlvString(descriptor.authDetails.signature);
    expectSignedFor(descriptor, pairScope, service().secretFile());
    EXPECT_EQ(fromTlvString(descriptor.url), QString());
    // The engine is told not to publish by itself. Publishing is the controller's step after the
    // connect succeeded, which the empty list below and the two publish calls after the answer
    // show.
    EXPECT_FALSE(descriptor.autopublishAudio);
    EXPECT_FALSE(descriptor.autopublishVideo);
    EXPECT_EQ(descriptor.videoStream.maxWidth, 640);
    EXPECT_EQ(descriptor.videoStream.maxHeight, 480);
    EXPECT_EQ(descriptor.videoStream.maxFps, 30);
    EXPECT_TRUE(descriptor.videoStream.useAdaptation);
    ASSERT_EQ(callInfo.count(), 1);
    EXPECT_EQ(callInfo.at(0), QVariantList({bobJid, pairScope}));
    // The engine has not answered the connect yet, so nothing may be published so far.
    EXPECT_TRUE(engine->calls(QStringLiteral("tlv_publish")).isEmpty());

    ASSERT_TRUE(engine->answer(QStringLiteral("tlv_connect")));
    ASSERT_TRUE(waitUntil([&] { return placed.count() == 1; }));
    EXPECT_EQ(placed.at(0), QVariantList({bobJid, pairScope}));
    // The whole list is compared: audio first, then video, both for the call's scope, and no third
    // call.
    EXPECT_EQ(engine->calls(QStringLiteral("tlv_publish")),
              QStringList({QStringLiteral("tlv_publish %1 audio").arg(pairScope),
                           QStringLiteral("tlv_publish %1 video").arg(pairScope)}));

    // The credentials' secrets reach no log line.
    for (QtMsgType type : {QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg}) {
        // Both values were read from the descriptor, so these are the very strings the controller
        // handled. Each severity that lets the program go on is searched.
        EXPECT_FALSE(log.contains(type, salt));
        EXPECT_FALSE(log.contains(type, signature));
    }
}

TEST_F(CallSignallingTest, AcceptedAudioCallWhoseConnectFailsPublishesNothing)
{
    Inbox bobInbox(bob->client.get());
    QSignalSpy failed(controller.get(), &TolvioController::errorConnecting);
    controller->acceptCall(bobJid, false);
    // The connect and the accept element are waited for separately, since one goes to the engine
    // and the other through the service to Bob.
    ASSERT_TRUE(waitUntil([&] { return engine->calls(QStringLiteral("tlv_connect")).size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return bobInbox.actions.contains(QStringLiteral("accept")); }));

    ASSERT_TRUE(engine->answer(QStringLiteral("tlv_connect"), 2001, QStringLiteral("no streamer for the scope")));
    ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }));
    // The engine's error text is the signal's first argument, passed on unchanged.
    EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("no streamer for the scope"));
    EXPECT_TRUE(engine->calls(QStringLiteral("tlv_publish")).isEmpty());
}

TEST_F(CallSignallingTest, GroupVideoCredentialsComeFromTheRoomHost)
{
    const QString lobby = QStringLiteral("100_lobby@") + mucHost;
    QSignalSpy placed(controller.get(), &TolvioController::callPlaced);
    controller->requestCallInfo(lobby, true);
    ASSERT_TRUE(waitUntil([&] { return engine->calls(QStringLiteral("tlv_connect")).size() == 1; }));
    expectSignedFor(engine->lastConnectDescriptor(), QStringLiteral("100_lobby"), service().secretFile());
    ASSERT_TRUE(engine->answer(QStringLiteral("tlv_connect")));
    ASSERT_TRUE(waitUntil([&] { return placed.count() == 1; }));
    EXPECT_EQ(placed.at(0), QVariantList({lobby, QStringLiteral("100_lobby")}));
    // Audio and video, because the request was made with the video flag set.
    EXPECT_EQ(engine->calls(QStringLiteral("tlv_publish")).size(), 2);
}

TEST_F(CallSignallingTest, HangUpGoesToThePeerButNeverToTheRoomHost)
{
    Inbox bobInbox(bob->client.get());
    // The room's hang-up comes first on purpose: once Bob has the two later elements, a stanza to
    // the room would already be in Alice's log.
    controller->sendHangupStanza(QStringLiteral("100_lobby@") + mucHost);
    controller->sendHangupStanza(bobJid);
    controller->declineCall(bobJid);
    ASSERT_TRUE(waitUntil([&] { return bobInbox.actions.size() == 2; }));
    EXPECT_EQ(bobInbox.actions, QStringList({QStringLiteral("hangup"), QStringLiteral("decline")}));
    // Searches everything Alice sent since set-up for the host's name, so a stanza of whatever
    // kind to a room would be found.
    EXPECT_EQ(indexOfSent(mucHost), -1);
}

// Only the answer to a request of ours, from where the request went, carries credentials:
// the request here goes to Bob's own client, which keeps it.
TEST_F(CallSignallingTest, ForgedCredentialsConnectNothingAndTheRealAnswerConnectsOnce)
{
    auto carol = connect(QStringLiteral("carol@example.com"), QStringLiteral("carol-demo-pw"));
    ASSERT_TRUE(carol);
    auto *requests = new CredentialsRequests;
    // The client becomes the extension's owner, so `requests` is valid as long as Bob's client is.
    bob->client->addExtension(requests);
    const QString bobFullJid = bob->client->configuration().jid();
    const QString aliceFullJid = alice->client->configuration().jid();
    QSignalSpy callInfo(controller.get(), &TolvioController::callInfo);

    // The full JID leads the request to Bob's own connection, where the extension above keeps it.
    controller->requestCallInfo(bobFullJid, true);
    ASSERT_TRUE(waitUntil([&] { return requests->ids.size() == 1; }));
    // The forgeries below use the real id where they can, so knowing it is not enough to be
    // accepted.
    const QString id = requests->ids.first();

    auto answerFrom = [&](XmppTestClient &sender, const QString &answerId) {
        // RawIq starts as type set, so it must be turned into a result with the id the caller
        // wants.
        RawIq answer(aliceFullJid, credentialsQuery(pairScope));
        answer.setType(QXmppIq::Result);
        answer.setId(answerId);
        sender.client->sendPacket(answer);
    };
    struct Forgery {
        const char *what;
        // The client that sends the forgery; the flush must use the same one for its marker to
        // arrive behind the forgery.
        XmppTestClient *sender;
        std::function<void()> send;
    };
    // Each entry breaks one condition and keeps the others: the first has the right sender and id
    // but is a message, the second the right kind and id but comes from Carol, the third the right
    // kind and sender but another id.
    const Forgery forgeries[] = {
        {"a chat message carrying the query", bob.get(),
         [&] {
             QXmppMessage message(QString(), aliceFullJid);
             message.setType(QXmppMessage::Chat);
             message.setId(id);
             message.setExtensions({element(credentialsQuery(pairScope))});
             bob->client->sendPacket(message);
         }},
        {"an IQ result from another user", carol.get(), [&] { answerFrom(*carol, id); }},
        {"an IQ result with an id never asked for", bob.get(), [&] { answerFrom(*bob, QStringLiteral("not-ours")); }},
    };
    int marker = 0;
    for (const Forgery &forgery : forgeries) {
        forgery.send();
        // Without the flush the checks below would pass simply because the forgery had not arrived
        // yet.
        ASSERT_TRUE(flush(*forgery.sender, QStringLiteral("after forgery %1").arg(++marker))) << forgery.what;
        EXPECT_EQ(callInfo.count(), 0) << forgery.what;
        EXPECT_TRUE(engine->calls(QStringLiteral("tlv_connect")).isEmpty()) << forgery.what;
        EXPECT_TRUE(engine->calls(QStringLiteral("tlv_publish")).isEmpty()) << forgery.what;
    }

    // The addressee's answer connects, once: the same answer again is no answer.
    answerFrom(*bob, id);
    // Sent before the first answer is known to be handled, so the controller must drop the
    // request's id with the first answer and not later.
    answerFrom(*bob, id);
    ASSERT_TRUE(flush(*bob, QStringLiteral("after the answers")));
    EXPECT_EQ(callInfo.count(), 1);
    // One entry only: the second answer led to no second connect.
    EXPECT_EQ(engine->calls(QStringLiteral("tlv_connect")), QStringList(QStringLiteral("tlv_connect ") + pairScope));
    // Answered as the engine answers every call; the controller frees the call's data then.
    ASSERT_TRUE(engine->answer(QStringLiteral("tlv_connect"), 2001, QStringLiteral("no streamer for the scope")));
}

// Calls of the demo accounts work only when the application id their start-up answer names is
// the one the service signs call credentials for: the streamer resolver refuses any other.
TEST_F(CallSignallingTest, StartupApplicationIdIsTheOneCallCredentialsAreSignedFor)
{
    auto carol = connect(QStringLiteral("carol@example.com"), QStringLiteral("carol-demo-pw"));
    ASSERT_TRUE(carol);
    struct Account {
        const char *name;
        XmppTestClient *client;
        QString peer;
    };
    // Each account asks for a call with another account, never with itself: Alice with Bob, Bob
    // and Carol with Alice.
    for (const Account &account : {Account{"alice", alice.get(), bobJid}, Account{"bob", bob.get(), aliceJid},
                                   Account{"carol", carol.get(), aliceJid}}) {
        auto *answers = new QueryAnswers;
        // Put at the front because extensions are asked in turn and one that claims a result ends
        // the round; behind such an extension this one would never see the answer.
        account.client->client->insertExtension(0, answers);
        const QueryIq startup(ServiceNamespaces::startup());
        TolvioIq credentials;
        credentials.setTo(account.peer);
        account.client->client->sendPacket(startup);
        account.client->client->sendPacket(credentials);
        ASSERT_TRUE(waitUntil([&] {
            // The two answers may come in either order, so each is looked up by the id its request
            // was given when it was made.
            return answers->queries.contains(startup.id()) && answers->queries.contains(credentials.id());
        })) << account.name;
        const QString announced =
            answers->queries.value(startup.id()).firstChildElement(QStringLiteral("tolvio_app_id")).text();
        const QString signedFor = answers->queries.value(credentials.id()).firstChildElement(QStringLiteral("app_id")).text();
        // Needed beside the comparison: if neither answer named an application id, two empty texts
        // would be equal and the test would pass.
        EXPECT_FALSE(signedFor.isEmpty()) << account.name;
        EXPECT_EQ(announced.toStdString(), signedFor.toStdString()) << account.name;
    }
}

} // namespace
