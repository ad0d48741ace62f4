// Calls through the real media engine library: each account of the local chat service has its
// own media controller and engine platform in this process; the chat service signs the call
// credentials with the secret the local media service checks, and its streamer resolver names
// that media service.
#include "tests/service/ChatServiceTest.h"
#include "tests/service/streamer/LocalMediaService.h"
#include "tests/support/TestCa.h"
#include "tests/tlv_sdk/media/x11/XvfbDisplay.h"
#include "tests/tlv_sdk/support/PulseAudioDaemon.h"
#include "tests/tlv_sdk/netio/LoopbackPeers.h"
#include "tests/zindle/support/SessionFixture.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "tests/zindle/tolvio/RecordingEngine.h"
#include "zindle/common/NativeTolvioEngine.h"
#include "zindle/common/ServiceNamespaces.h"
#include "zindle/common/Settings.h"
#include "zindle/common/TlvText.h"
#include "zindle/common/TolvioController.h"

#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QXmppMessage.h>
#include <QXmppRosterManager.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// The engine connects with blocking HTTPS and TLS exchanges and brings up media links: generous
// waits for paths that should succeed on a loaded machine.
constexpr int kEngineWaitMs = 60000;

const QString aliceJid = QStringLiteral("100_1@localhost");
const QString bobJid = QStringLiteral("100_2@localhost");
const QString mucHost = QStringLiteral("conference.localhost");
const QString lobby = QStringLiteral("100_lobby@conference.localhost");
const QString lobbyScope = QStringLiteral("100_lobby");
const QString pairScope = QStringLiteral("oto-100_1-100_2");

// What the controller told of one user or media-stream event.
struct Seen {
    QString scope;
    QString sink;
    QString jid;
    bool audio;
    bool video;
    bool screen;
    TolvioController::Media kind;

    bool operator==(const Seen &other) const
    {
        return scope == other.scope && sink == other.sink && jid == other.jid && audio == other.audio
               && video == other.video && screen == other.screen && kind == other.kind;
    }
};

void PrintTo(const Seen &seen, std::ostream *out)
{
    *out << "{" << seen.scope.toStdString() << " sink '" << seen.sink.toStdString() << "' " << seen.jid.toStdString()
         << " audio " << seen.audio << " video " << seen.video << " screen " << seen.screen << " kind " << seen.kind
         << "}";
}

// The signal the controller owes for an event the engine delivered; none for an unknown media type.
std::optional<Seen> expectedSignal(const TLVUserStateChangedEvent &event)
{
    const QString scope = fromTlvString(event.scopeId);
    const QString mediaType = fromTlvString(event.mediaType);
    const QString jid = QStringLiteral("100_%1@localhost").arg(event.userId);
    Seen seen{scope, fromTlvString(event.videoSinkId), jid, event.audioPublished, event.videoPublished,
              event.screenPublished, TolvioController::WebcamStream};
    if (mediaType == QLatin1String("audio")) {
        seen.kind = TolvioController::MicStream;
    } else if (mediaType == QLatin1String("screen")) {
        seen.kind = TolvioController::ScreenStream;
        seen.sink = fromTlvString(event.screenSinkId);
    } else if (!mediaType.isEmpty() && mediaType != QLatin1String("video")) {
        return std::nullopt;
    }
    return seen;
}

// One account signed in to the chat service, with its media controller over the real library.
struct Party {
    QString jid;
    // Everything the controller told, in order.
    QList<Seen> userEvents;
    // The call elements that reached this account: "call", "accept", "hangup", ...
    QStringList callActions;
    std::unique_ptr<XmppTestClient> xmpp;
    RecordingEngine *engine = nullptr;
    std::unique_ptr<TolvioController> controller;
    // The outcomes of the controller's connects.
    std::unique_ptr<QSignalSpy> placed;
    std::unique_ptr<QSignalSpy> failed;

    // The user events about another user since the given count.
    QList<Seen> eventsAbout(const QString &other, int since = 0) const
    {
        QList<Seen> about;
        for (int i = since; i < userEvents.size(); ++i) {
            if (userEvents.at(i).jid == other)
                about << userEvents.at(i);
        }
        return about;
    }
};

class RealEngineCallTest : public ChatServiceTest
{
public:
    // The media service first: the chat service's resolver names it.
    static void SetUpTestSuite()
    {
        directory = new QTemporaryDir;
        authority = new TestCa(directory->path(), QStringLiteral("streamer"));
        media = new LocalMediaService(directory->path(), authority->serverCertificatePath(), authority->serverKeyPath());
        if (!authority->isValid() || !media->start())
            return;
        ChatService::Options options;
        options.streamer = QStringLiteral("127.0.0.1:%1").arg(media->port());
        options.secretFile = directory->filePath(QStringLiteral("call-signing-secret"));
        startSuiteService(options);
    }

    static void TearDownTestSuite()
    {
        ChatServiceTest::TearDownTestSuite();
        delete media;
        delete authority;
        delete directory;
    }

protected:
    void SetUp() override
    {
        ChatServiceTest::SetUp();
        ASSERT_NE(media->port(), 0) << media->output().toStdString();
        // The client's extra authority: its engine then trusts the resolver's web host and the
        // media service by these authorities.
        bundle = directory->filePath(QStringLiteral("authorities.pem"));
        QFile file(bundle);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (const QString &path : {service().caCertificatePath(), authority->caCertificatePath()}) {
            QFile authorityFile(path);
            ASSERT_TRUE(authorityFile.open(QIODevice::ReadOnly));
            file.write(authorityFile.readAll());
        }
        qputenv("ZINDLE_EXTRA_CA", bundle.toUtf8());
        Settings::instance()->setValue(QStringLiteral("mediaResolverHost"), service().webHost());
    }

    void TearDown() override
    {
        qunsetenv("ZINDLE_EXTRA_CA");
        ChatServiceTest::TearDown();
    }

    // Signs the account in and starts its controller over the real library, reading the settings
    // as they are now.
    std::unique_ptr<Party> signIn(const QString &email, const QString &password, const QString &jid)
    {
        auto party = std::make_unique<Party>();
        party->jid = jid;
        party->xmpp = std::make_unique<XmppTestClient>(service(), email, password);
        if (!party->xmpp->connectAndWait()) {
            ADD_FAILURE() << email.toStdString() << " did not sign in";
            return nullptr;
        }
        QObject::connect(party->xmpp->client.get(), &QXmppClient::messageReceived, party->xmpp->client.get(),
                         [actions = &party->callActions](const QXmppMessage &message) {
                             for (const QXmppElement &extension : message.extensions()) {
                                 if (extension.attribute(QStringLiteral("xmlns")) == ServiceNamespaces::call())
                                     *actions << extension.firstChildElement().tagName();
                             }
                         });
        party->engine = new RecordingEngine(std::make_unique<NativeTolvioEngine>());
        party->controller = std::make_unique<TolvioController>(std::unique_ptr<TolvioEngine>(party->engine));
        TolvioController &controller = *party->controller;
        QObject::connect(&controller, &TolvioController::userEvent, &controller,
                         [events = &party->userEvents](const QString &scope, const QString &sink, const QString &user,
                                                       bool audio, bool video, bool screen,
                                                       TolvioController::Media kind) {
                             *events << Seen{scope, sink, user, audio, video, screen, kind};
                         });
        controller.setApplicationId(LocalMediaService::kAppId);
        controller.setGroupId("100");
        controller.setDomain(service().domain());
        controller.setMucHost(mucHost);
        controller.setXmppClient(party->xmpp->client.get());
        party->placed = std::make_unique<QSignalSpy>(&controller, &TolvioController::callPlaced);
        party->failed = std::make_unique<QSignalSpy>(&controller, &TolvioController::errorConnecting);
        return party;
    }

    // Waits until the party's controller reports the outcome of its first connect.
    static ::testing::AssertionResult connected(const Party &party)
    {
        if (!waitUntil([&] { return !party.placed->isEmpty() || !party.failed->isEmpty(); }, kEngineWaitMs))
            return ::testing::AssertionFailure() << "no outcome";
        if (!party.failed->isEmpty())
            return ::testing::AssertionFailure() << party.failed->at(0).at(0).toString().toStdString();
        return ::testing::AssertionSuccess();
    }

    // Every user and media-stream event the party's engine delivered became the signal its
    // media type calls for, with the sink id, the participant's JID and the flags of the event.
    static void expectEverySignalFromItsEvent(const Party &party)
    {
        QList<Seen> expected;
        for (const TLVUserStateChangedEvent &event : party.engine->userStates()) {
            if (const auto seen = expectedSignal(event))
                expected << *seen;
        }
        EXPECT_FALSE(expected.isEmpty());
        EXPECT_EQ(party.userEvents, expected) << party.jid.toStdString();
    }

    static QTemporaryDir *directory;
    static TestCa *authority;
    static LocalMediaService *media;
    SessionEnvironment environment;
    QString bundle;
};

QTemporaryDir *RealEngineCallTest::directory = nullptr;
TestCa *RealEngineCallTest::authority = nullptr;
LocalMediaService *RealEngineCallTest::media = nullptr;

TEST_F(RealEngineCallTest, PlacedAndAcceptedCallJoinsBothEnginesInTheScopeTheServiceSignedAndHangUpLeavesIt)
{
    auto alice = signIn(aliceEmail, alicePassword, aliceJid);
    auto bob = signIn(QStringLiteral("bob@example.com"), QStringLiteral("bob-demo-pw"), bobJid);
    ASSERT_TRUE(alice && bob);
    auto *aliceRoster = alice->xmpp->client->findExtension<QXmppRosterManager>();
    ASSERT_TRUE(waitUntil([&] { return !aliceRoster->getAllPresencesForBareJid(bobJid).isEmpty(); }));
    QSignalSpy aliceCredentials(alice->controller.get(), &TolvioController::callInfo);

    // Alice places a video call: Bob's client rings, Alice's engine signs in to the pair's scope
    // with the service's credentials and publishes her microphone and camera.
    alice->controller->placeCall(bobJid, true);
    ASSERT_TRUE(waitUntil([&] { return bob->callActions.contains(QStringLiteral("call")); }));
    ASSERT_TRUE(connected(*alice));
    EXPECT_EQ(aliceCredentials.value(0), QVariantList({bobJid, pairScope}));
    EXPECT_EQ(alice->placed->at(0), QVariantList({bobJid, pairScope}));
    EXPECT_TRUE(media->waitForLine(QStringLiteral("auth ok user=1 scope=") + pairScope));
    EXPECT_EQ(alice->engine->calls(QStringLiteral("tlv_publish")),
              QStringList({QStringLiteral("tlv_publish %1 audio").arg(pairScope),
                           QStringLiteral("tlv_publish %1 video").arg(pairScope)}));

    // Bob accepts with audio alone; each hears of the other's microphone, and Bob gets a sink
    // for Alice's camera.
    bob->controller->acceptCall(aliceJid, false);
    ASSERT_TRUE(waitUntil([&] { return alice->callActions.contains(QStringLiteral("accept")); }));
    ASSERT_TRUE(connected(*bob));
    EXPECT_EQ(bob->placed->at(0), QVariantList({aliceJid, pairScope}));
    EXPECT_TRUE(media->waitForLine(QStringLiteral("auth ok user=2 scope=") + pairScope));
    const auto learns = [](const Party &listener, const QString &other, const std::function<bool(const Seen &)> &what) {
        return waitUntil(
            [&] {
                const QList<Seen> about = listener.eventsAbout(other);
                return std::any_of(about.begin(), about.end(), what);
            },
            kEngineWaitMs);
    };
    const auto microphone = [](const Seen &seen) { return seen.scope == pairScope && seen.audio; };
    ASSERT_TRUE(learns(*alice, bobJid, microphone));
    ASSERT_TRUE(learns(*bob, aliceJid, microphone));
    ASSERT_TRUE(learns(*bob, aliceJid, [](const Seen &seen) {
        return seen.kind == TolvioController::WebcamStream && seen.video && !seen.sink.isEmpty();
    }));
    EXPECT_EQ(bob->engine->calls(QStringLiteral("tlv_publish")),
              QStringList(QStringLiteral("tlv_publish %1 audio").arg(pairScope)));

    // Alice hangs up: Bob's client hears it, and his engine sees her leave the scope.
    const int bobHeardBefore = bob->userEvents.size();
    alice->controller->sendHangupStanza(bobJid);
    alice->controller->disconnectCall(pairScope, bobJid);
    ASSERT_TRUE(waitUntil([&] { return bob->callActions.contains(QStringLiteral("hangup")); }));
    const Seen left{pairScope, QString(), aliceJid, false, false, false, TolvioController::WebcamStream};
    ASSERT_TRUE(waitUntil([&] { return !bob->eventsAbout(aliceJid, bobHeardBefore).isEmpty(); }, kEngineWaitMs));
    Seen leaving = bob->eventsAbout(aliceJid, bobHeardBefore).first();
    leaving.sink.clear();
    EXPECT_EQ(leaving, left);
    bob->controller->disconnectCall(pairScope, aliceJid);

    expectEverySignalFromItsEvent(*alice);
    expectEverySignalFromItsEvent(*bob);
}

// Alice is in the lobby's scope; what Bob and the streamer do there reaches her controller as
// its signals, row by row. Bob's own engine reports the streamer's call to reconnect; a sound
// server of the test's own gives both a microphone playing a tone and a speaker, and a display
// of its own a screen to share.
TEST_F(RealEngineCallTest, ScopeEventsOfTheRealEngineBecomeTheControllersSignals)
{
    tlv::test::PulseAudioDaemon soundServer({"module-sine-source source_name=tone", "module-null-sink sink_name=speaker"});
    ASSERT_TRUE(soundServer.waitUntilListening()) << soundServer.exitReport();
    const tlv::test::XvfbDisplay display(640, 480, false);
    ASSERT_EQ(display.failure(), "");
    auto alice = signIn(aliceEmail, alicePassword, aliceJid);
    auto bob = signIn(QStringLiteral("bob@example.com"), QStringLiteral("bob-demo-pw"), bobJid);
    ASSERT_TRUE(alice && bob);
    QSignalSpy bobLost(bob->controller.get(), &TolvioController::connectionLost);
    QSignalSpy bobBack(bob->controller.get(), &TolvioController::reconnect);
    alice->controller->requestCallInfo(lobby, false);
    ASSERT_TRUE(connected(*alice));

    const auto bobIs = [](bool audio, bool video, bool screen, TolvioController::Media kind) {
        return Seen{lobbyScope, QString(), bobJid, audio, video, screen, kind};
    };
    const Seen joinedOrLeft = bobIs(false, false, false, TolvioController::WebcamStream);
    struct Row {
        const char *what;
        std::function<void()> act;
        QList<Seen> atAlice;
    };
    const Row rows[] = {
        {"Bob joins and publishes his microphone",
         [&] {
             bob->controller->requestCallInfo(lobby, false);
             ASSERT_TRUE(connected(*bob));
         },
         {joinedOrLeft, bobIs(true, false, false, TolvioController::MicStream)}},
        {"Bob mutes", [&] { bob->controller->unpublish(lobbyScope, TolvioController::MicStream); },
         {bobIs(false, false, false, TolvioController::MicStream)}},
        {"Bob turns his camera on", [&] { bob->controller->publish(lobbyScope, TolvioController::WebcamStream); },
         {bobIs(false, true, false, TolvioController::WebcamStream)}},
        {"Bob shares his screen",
         [&] {
             QSignalSpy sources(bob->controller.get(), &TolvioController::screenResults);
             bob->controller->queryScreens(300);
             ASSERT_TRUE(waitUntil([&] { return !sources.isEmpty(); }, kEngineWaitMs));
             const QVariantList screens = sources.at(0).at(0).toList();
             ASSERT_FALSE(screens.isEmpty());
             const QVariantMap screen = screens.first().toMap();
             EXPECT_FALSE(screen.value(QStringLiteral("title")).toString().isEmpty());
             EXPECT_FALSE(screen.value(QStringLiteral("image")).value<QImage>().isNull());
             bob->controller->publishScreen(lobbyScope, screen.value(QStringLiteral("id")).toString());
         },
         {bobIs(false, true, true, TolvioController::ScreenStream)}},
        {"Bob stops sharing", [&] { bob->controller->unpublish(lobbyScope, TolvioController::ScreenStream); },
         {bobIs(false, true, false, TolvioController::ScreenStream)}},
        {"the streamer asks Bob to reconnect: he leaves, comes back and publishes his camera again, his "
         "microphone stays muted",
         [&] {
             ASSERT_EQ(media->command(QStringLiteral(
                           R"({"op": "send", "user": 2, "message": "type: USER_EVENT userEvent { type: SERVER_ERROR )"
                           R"(errCode: 6010 errMessage: \"Reconnect now\" }"})")),
                       1);
         },
         {joinedOrLeft, joinedOrLeft, bobIs(false, true, false, TolvioController::WebcamStream)}},
        {"Bob turns his camera off", [&] { bob->controller->unpublish(lobbyScope, TolvioController::WebcamStream); },
         {bobIs(false, false, false, TolvioController::WebcamStream)}},
        {"Bob unmutes", [&] { bob->controller->publish(lobbyScope, TolvioController::MicStream); },
         {bobIs(true, false, false, TolvioController::MicStream)}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const int before = alice->userEvents.size();
        row.act();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(waitUntil([&] { return alice->eventsAbout(bobJid, before).size() >= row.atAlice.size(); },
                              kEngineWaitMs));
        QList<Seen> seen = alice->eventsAbout(bobJid, before);
        for (Seen &event : seen) {
            // A stream that is on names the sink its pictures go to.
            const bool shown = (event.kind == TolvioController::WebcamStream && event.video)
                               || (event.kind == TolvioController::ScreenStream && event.screen);
            EXPECT_EQ(event.sink.isEmpty(), !shown) << event.sink.toStdString();
            event.sink.clear();
        }
        EXPECT_EQ(seen, row.atAlice);
    }
    EXPECT_EQ(bobLost.count(), 1);
    EXPECT_EQ(bobBack.count(), 1);
    EXPECT_EQ(bobBack.value(0), QVariantList({lobbyScope}));

    // Bob's microphone hears the sound server's tone, and Alice's engine hears Bob: he is the
    // active speaker, by his JID; her engine's own entry (user -1) is no participant.
    QSignalSpy aliceSpeech(alice->controller.get(), &TolvioController::speechActivity);
    QSignalSpy bobLevel(bob->controller.get(), &TolvioController::micActivity);
    alice->controller->startSpeechSignals(lobbyScope);
    bob->controller->startMicSignals();
    using SpeechLevels = QMap<QString, int>;
    const auto bobSpeaks = [&](const QList<QVariant> &speech) {
        const auto levels = speech.at(1).value<SpeechLevels>();
        return speech.at(0).toStringList() == QStringList(bobJid) && levels.value(bobJid) > 0;
    };
    ASSERT_TRUE(waitUntil([&] { return !aliceSpeech.isEmpty() && bobSpeaks(aliceSpeech.constLast()); }, kEngineWaitMs));
    for (const QList<QVariant> &speech : aliceSpeech)
        EXPECT_EQ(speech.at(1).value<SpeechLevels>().keys(), QStringList(bobJid));
    ASSERT_TRUE(waitUntil([&] { return !bobLevel.isEmpty() && bobLevel.constLast().at(0).toInt() > 0; }, kEngineWaitMs));
    alice->controller->stopSpeechSignals(lobbyScope);
    bob->controller->stopMicSignals();

    const int before = alice->userEvents.size();
    bob->controller->disconnectCall(lobbyScope, lobby);
    ASSERT_TRUE(waitUntil([&] { return !alice->eventsAbout(bobJid, before).isEmpty(); }, kEngineWaitMs));
    Seen left = alice->eventsAbout(bobJid, before).first();
    left.sink.clear();
    EXPECT_EQ(left, joinedOrLeft);
    expectEverySignalFromItsEvent(*alice);
    alice->controller->disconnectCall(lobbyScope, lobby);
}


// The proxy settings reach the engine as the controller maps them, and the engine then asks the
// resolver and signs in to the media service through that proxy; a type it does not map leaves
// the engine to connect directly.
TEST_F(RealEngineCallTest, EngineConnectsToTheMediaServiceThroughTheConfiguredProxy)
{
    struct Case {
        const char *proxyType;
        const char *proxy; // the engine's scheme: "https" is tinyproxy, "socks" danted
        const char *hostKey;
        const char *portKey;
        bool tunnelled;
    };
    const Case cases[] = {
        {"Http", "https", "httpHostname", "httpPort", true},
        {"Socks5", "socks", "socks5Hostname", "socks5Port", true},
        {"http", "https", "httpHostname", "httpPort", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.proxyType);
        QTemporaryDir proxyDirectory;
        ProxyUnderTest proxy;
        ASSERT_TRUE(proxy.start(proxyDirectory.path(), c.proxy, std::nullopt));
        Settings *settings = Settings::instance();
        settings->setValue(QStringLiteral("proxyType"), QString::fromLatin1(c.proxyType));
        settings->setValue(QString::fromLatin1(c.hostKey), QStringLiteral("127.0.0.1"));
        settings->setValue(QString::fromLatin1(c.portKey), proxy.port());
        auto alice = signIn(aliceEmail, alicePassword, aliceJid);
        ASSERT_TRUE(alice);
        const QString expectedCall = QStringLiteral("tlv_set_proxy_server %1 127.0.0.1 %2")
                                         .arg(QString::fromLatin1(c.proxy))
                                         .arg(proxy.port());
        EXPECT_EQ(alice->engine->calls(QStringLiteral("tlv_set_proxy_server")).join(QLatin1Char('\n')).toStdString(),
                  c.tunnelled ? expectedCall.toStdString() : std::string());

        alice->controller->requestCallInfo(lobby, false);
        ASSERT_TRUE(connected(*alice));
        EXPECT_EQ(proxy.tunnelledTo(media->port()), c.tunnelled);
        alice->controller->disconnectCall(lobbyScope, lobby);
        settings->setValue(QStringLiteral("proxyType"), QStringLiteral("None"));
    }
}

} // namespace
