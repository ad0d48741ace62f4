// The call flow of a real main window with Alice's session on the local chat service, Bob's
// session as the peer, and the media engine's calls recorded at the controller's boundary: the
// engine's answers and events are fed as the engine would feed them, from a thread of its own.
// The preview is kept as screenshots/call_preview.png beside the test.
#include "tests/zindle/rooms/TwoSessions.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "tests/zindle/tolvio/RecordingEngine.h"
#include "zindle/common/TlvText.h"
#include "zindle/common/TolvioController.h"
#include "zindle/common/conversations/OneToOneManager.h"
#include "zindle/qtwidget/CallManager.h"
#include "zindle/qtwidget/CallWindow.h"
#include "zindle/qtwidget/ZinMainWindow.h"
#include "zindle/qtwidget/dialogs/SettingsDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QXmppElement.h>
#include <QXmppMessage.h>
#include <QXmppPingIq.h>
#include <QXmppUtils.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

const QString pairScope = QStringLiteral("oto-100_1-100_2");
const qint64 bobUserId = 2;

QString screenshotPath(const QString &name)
{
    const QString directory = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(directory);
    return directory + QLatin1Char('/') + name + QStringLiteral(".png");
}

// The call signals a session raises, as "<signal> <jid>".
struct CallSignals {
    explicit CallSignals(ServerConnection *session)
    {
        const auto record = [this](const char *name) {
            return [this, name](const QString &jid) { raised << QString::fromLatin1(name) + QLatin1Char(' ') + jid; };
        };
        QObject::connect(session, &ServerConnection::oneToOneRinging, &receiver, record("ringing"));
        QObject::connect(session, &ServerConnection::theyHungUp, &receiver, record("hangup"));
        QObject::connect(session, &ServerConnection::theyDeclined, &receiver, record("decline"));
        QObject::connect(session, &ServerConnection::callError, &receiver,
                         [this](const QString &jid, const QString &) { raised << QStringLiteral("error ") + jid; });
    }
    QStringList raised;
    QObject receiver;
};

// The call elements a client receives, as "<action> <sender's bare JID>".
struct CallElements {
    explicit CallElements(QXmppClient *client)
    {
        QObject::connect(client, &QXmppClient::messageReceived, &receiver, [this](const QXmppMessage &message) {
            for (const QXmppElement &x : message.extensions()) {
                if (x.attribute(QStringLiteral("xmlns")) == OneToOneManager::callNamespace())
                    received << x.firstChildElement().tagName() + QLatin1Char(' ')
                                    + QXmppUtils::jidToBareJid(message.from());
            }
        });
    }
    QStringList received;
    QObject receiver;
};

// The service has handled everything the session sent before: its answer to a ping comes after.
bool roundTrip(ServerConnection &session)
{
    QXmppPingIq ping;
    ping.setTo(QStringLiteral("localhost"));
    bool answered = false;
    QObject call;
    QObject::connect(&session, &ServerConnection::iqReceived, &call,
                     [&answered, id = ping.id()](const QXmppIq &reply) { answered |= reply.id() == id; });
    session.sendPacket(ping);
    return waitUntil([&] { return answered; });
}

// The peer's streams as the engine reports them.
struct Streams {
    bool audio = false;
    bool video = false;
    bool screen = false;
    const char *mediaType = "";
    const char *sink = "";
};

class CallFlowTest : public TwoSessions
{
protected:
    void SetUp() override
    {
        TwoSessions::SetUp();
        if (HasFatalFailure())
            return;
        alice->setTolvioEngineFactory([this] {
            auto recording = std::make_unique<RecordingEngine>();
            engine = recording.get();
            return recording;
        });
        window = new ZinMainWindow();
        calls = window->findChild<CallManager *>();
        ASSERT_TRUE(calls);
        calls->setServerConnection(alice.get());
        // The controller the call flow takes; not ready until the engine lists cameras.
        ASSERT_TRUE(controller() && engine);
    }

    void TearDown() override
    {
        delete window;
        TwoSessions::TearDown();
    }

    TolvioController *controller() const { return alice->tolvioController(); }
    CallWindow *callWindow() const { return calls->callWindow(); }

    // The engine's first camera list: the controller becomes ready.
    void makeReady()
    {
        ASSERT_TRUE(engine->answerDevices(QStringLiteral("tlv_get_video_capture_device_names"),
                                          {{QStringLiteral("cam0"), QStringLiteral("Test camera")}}));
        ASSERT_TRUE(waitUntil([this] { return controller()->isReady(); }));
    }

    // A call to Bob that reached the engine's connect and was connected.
    void placeConnectedCall(CallNotificationWindow::Result request)
    {
        makeReady();
        calls->placeCall(bobJid, request);
        ASSERT_TRUE(waitUntil([this] { return !engine->calls(QStringLiteral("tlv_connect")).isEmpty(); }));
        ASSERT_TRUE(engine->answer(QStringLiteral("tlv_connect")));
        ASSERT_TRUE(waitUntil([this] { return callWindow() && callWindow()->scope() == pairScope; }));
    }

    void sendUserEvent(const Streams &streams, const QString &scope = pairScope, qint64 userId = bobUserId)
    {
        TLVUserStateChangedEvent event{};
        event.scopeId = toTlvString(scope);
        event.userId = userId;
        event.isConnected = true;
        event.audioPublished = streams.audio;
        event.videoPublished = streams.video;
        event.screenPublished = streams.screen;
        event.videoSinkId = toTlvString(QString::fromLatin1(streams.sink));
        event.screenSinkId = toTlvString(QString::fromLatin1(streams.sink));
        event.mediaType = toTlvString(QString::fromLatin1(streams.mediaType));
        const TLVServiceListener &listener = engine->listener();
        RecordingEngine::onEngineThread([&] { listener.onUserEvent(listener.opaque, &event); });
    }

    bool waitForState(CallWindow::CallState state)
    {
        return waitUntil([this, state] { return callWindow() && callWindow()->callState() == state; });
    }

    // Lets queued events run; used where the test shows that nothing happens.
    static void settle() { QTest::qWait(200); }

    RecordingEngine *engine = nullptr;
    QPointer<ZinMainWindow> window;
    CallManager *calls = nullptr;
};

TEST_F(CallFlowTest, PlacedCallWaitsForTheEngineAndTakesThePreviewOnlyForVideo)
{
    const struct {
        CallNotificationWindow::Result request;
        bool video;
    } cases[] = {{CallNotificationWindow::AcceptAudio, false}, {CallNotificationWindow::AcceptVideo, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.video ? "video" : "audio");
        QSignalSpy ringing(bob.get(), &ServerConnection::oneToOneRinging);
        if (c.video) {
            // The first call left an ended window behind, hidden by now.
            callWindow()->setState(CallWindow::MeHungUp);
            callWindow()->hide();
        }
        engine->forgetCalls();
        calls->placeCall(bobJid, c.request);
        if (!c.video) {
            // Not ready: nothing shows and nothing goes out until the engine has listed cameras.
            settle();
            EXPECT_FALSE(callWindow());
            EXPECT_TRUE(ringing.isEmpty());
            makeReady();
        }
        ASSERT_TRUE(waitUntil([this] { return callWindow() && callWindow()->isVisible(); }));
        EXPECT_EQ(callWindow()->callState(), CallWindow::Calling);
        EXPECT_EQ(callWindow()->theirJid(), bobJid);
        EXPECT_EQ(callWindow()->webcamEnabled(), c.video);
        EXPECT_EQ(calls->activeCallJid(), bobJid);
        EXPECT_TRUE(calls->hasActiveCall());
        EXPECT_EQ(engine->calls(QStringLiteral("tlv_start_local_video")).size(), c.video ? 1 : 0);
        ASSERT_TRUE(ringing.wait(10000) || !ringing.isEmpty());
        EXPECT_EQ(ringing.first().at(0).toString(), aliceJid);
    }
}

// The callee's window waits for the media after the answer: it says it connects, not that it
// calls; calling back from the ended call calls.
TEST_F(CallFlowTest, AnsweredCallSaysItConnectsUntilTheMediaFlows)
{
    makeReady();
    calls->acceptCall(bobJid, CallNotificationWindow::AcceptAudio);
    ASSERT_TRUE(waitUntil([this] { return callWindow() && callWindow()->isVisible(); }));
    const auto statusText = [this] {
        const QQuickItem *text = callWindow()->rootObject()->findChild<QQuickItem *>(QStringLiteral("statusText"));
        return text ? text->property("text").toString() : QStringLiteral("no status text");
    };
    EXPECT_EQ(callWindow()->callState(), CallWindow::Calling);
    EXPECT_TRUE(statusText().startsWith(QStringLiteral("Connecting to "))) << statusText().toStdString();
    callWindow()->grabWindow().save(screenshotPath(QStringLiteral("call_answered_connecting")));

    ASSERT_TRUE(waitUntil([this] { return !engine->calls(QStringLiteral("tlv_connect")).isEmpty(); }));
    ASSERT_TRUE(engine->answer(QStringLiteral("tlv_connect")));
    sendUserEvent({true, false, false, "audio", "bob-audio"});
    ASSERT_TRUE(waitForState(CallWindow::InCall));
    callWindow()->hangUp();
    callWindow()->callBack();
    EXPECT_EQ(callWindow()->callState(), CallWindow::Calling);
    EXPECT_TRUE(statusText().startsWith(QStringLiteral("Calling "))) << statusText().toStdString();
    callWindow()->hangUp();
}

// The call window's settings button opens the settings at the devices; the main window's
// own entry at the first tab.
TEST_F(CallFlowTest, CallWindowsSettingsButtonOpensTheCallsTab)
{
    placeConnectedCall(CallNotificationWindow::AcceptAudio);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(callWindow()));
    const auto currentTab = [] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (qobject_cast<SettingsDialog *>(top) && top->isVisible())
                return top->findChild<QTabWidget *>(QStringLiteral("tabs"))->currentWidget()->objectName();
        return QStringLiteral("no settings dialog");
    };
    const struct {
        const char *how;
        std::function<void()> open;
        const char *tab;
    } cases[] = {
        {"main window", [this] { window->openSettingsDialog(); }, "generalTab"},
        {"call window", [this] {
             QQuickItem *button = callWindow()->rootObject()->findChild<QQuickItem *>(QStringLiteral("settingsButton"));
             ASSERT_TRUE(button);
             QTest::mouseClick(callWindow(), Qt::LeftButton, Qt::NoModifier,
                               button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
         }, "callsTab"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        c.open();
        EXPECT_TRUE(waitUntil([&] { return currentTab() == QLatin1String(c.tab); })) << currentTab().toStdString();
    }
    callWindow()->hangUp();
}

TEST_F(CallFlowTest, SecondCallWhileOneIsActiveAsksToEndItAndTheSamePeerRaisesItsWindow)
{
    placeConnectedCall(CallNotificationWindow::AcceptAudio);
    QSignalSpy active(calls, &CallManager::activeCallChanged);
    sendUserEvent({true, false, false, "audio", "bob-audio"});
    ASSERT_TRUE(waitForState(CallWindow::InCall));
    ASSERT_EQ(active.count(), 1);
    EXPECT_TRUE(active.at(0).at(0).toBool());
    CallWindow *first = callWindow();
    const int connects = engine->calls(QStringLiteral("tlv_connect")).size();

    calls->placeCall(bobJid, CallNotificationWindow::AcceptVideo);
    EXPECT_EQ(callWindow(), first);
    EXPECT_TRUE(window->findChildren<QMessageBox *>().isEmpty());

    first->setState(CallWindow::TheyDisconnectOngoing);
    const std::function<void()> otherCalls[] = {
        [this] { calls->placeCall(carolJid, CallNotificationWindow::AcceptAudio); },
        [this] { calls->joinGroupVideo(lobbyJid, CallNotificationWindow::AcceptVideo); },
    };
    for (const auto &otherCall : otherCalls) {
        otherCall();
        const QList<QMessageBox *> boxes = window->findChildren<QMessageBox *>();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes.first()->text(),
                  QStringLiteral("You must end your current call before you can start a new one."));
        EXPECT_FALSE(boxes.first()->isModal());
        EXPECT_EQ(callWindow(), first);
        EXPECT_EQ(callWindow()->theirJid(), bobJid);
        EXPECT_EQ(callWindow()->callState(), CallWindow::TheyDisconnectOngoing);

        settle();
        EXPECT_EQ(engine->calls(QStringLiteral("tlv_connect")).size(), connects);
        boxes.first()->button(QMessageBox::Ok)->click();
        EXPECT_TRUE(waitUntil([this] { return window->findChildren<QMessageBox *>().isEmpty(); }));
    }
    EXPECT_EQ(active.count(), 1);

    // The window goes with its call: the call is over.
    first->closeWindow();
    ASSERT_TRUE(waitUntil([this] { return !callWindow(); }));
    ASSERT_EQ(active.count(), 2);
    EXPECT_FALSE(active.at(1).at(0).toBool());
    EXPECT_FALSE(calls->hasActiveCall());
    EXPECT_EQ(calls->activeCallState(), 0);
    EXPECT_TRUE(calls->activeCallJid().isEmpty());
}

// "The call has ended." may stay open: a new call, to the same peer or another, or a room's
// video, replaces it whether it is shown or not.
TEST_F(CallFlowTest, EndedCallsWindowGivesWayToANewCallShownOrHidden)
{
    const struct {
        const char *name;
        bool shown;
        bool room;
        QString jid;
    } cases[] = {
        {"shown, same peer", true, false, bobJid},
        {"shown, another peer", true, false, carolJid},
        {"shown, a room", true, true, lobbyJid},
        {"hidden, another peer", false, false, carolJid},
    };
    makeReady();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        calls->placeCall(bobJid, CallNotificationWindow::AcceptAudio);
        ASSERT_TRUE(waitUntil([this] { return callWindow() && callWindow()->theirJid() == bobJid; }));
        const QPointer<CallWindow> ended = callWindow();
        ended->setState(CallWindow::TheyHungUp);
        if (!c.shown)
            ended->hide();
        ASSERT_EQ(ended->isVisible(), c.shown);

        if (c.room)
            calls->joinGroupVideo(c.jid, CallNotificationWindow::AcceptVideo);
        else
            calls->placeCall(c.jid, CallNotificationWindow::AcceptVideo);
        ASSERT_TRUE(waitUntil([&] { return !ended; }));
        ASSERT_TRUE(callWindow());
        EXPECT_TRUE(callWindow()->isVisible());
        EXPECT_EQ(callWindow()->theirJid(), c.jid);
        EXPECT_EQ(callWindow()->callState(), c.room ? CallWindow::ForeverAlone : CallWindow::Calling);
        EXPECT_TRUE(window->findChildren<QMessageBox *>().isEmpty());
        callWindow()->hangUp();
        callWindow()->hide();
    }
}

TEST_F(CallFlowTest, PeerSignalsEndOnlyTheirOwnCall)
{
    placeConnectedCall(CallNotificationWindow::AcceptAudio);
    const struct {
        void (CallManager::*signal)(const QString &);
        CallWindow::CallState ended;
    } cases[] = {{&CallManager::theyHungUp, CallWindow::TheyHungUp},
                 {&CallManager::theyDeclined, CallWindow::TheyDidNotPickUp}};
    for (const auto &c : cases) {
        callWindow()->setState(CallWindow::InCall);
        (calls->*c.signal)(carolJid);
        EXPECT_EQ(callWindow()->callState(), CallWindow::InCall);
        (calls->*c.signal)(bobJid);
        EXPECT_EQ(callWindow()->callState(), c.ended);
    }
    callWindow()->setState(CallWindow::InCall);
    calls->callError(carolJid, QStringLiteral("not for this call"));
    EXPECT_EQ(callWindow()->callState(), CallWindow::InCall);
    calls->callError(bobJid, QStringLiteral("Bob cannot take calls"));
    EXPECT_EQ(callWindow()->callState(), CallWindow::DisplayCallError);
    EXPECT_EQ(callWindow()->callError(), QStringLiteral("Bob cannot take calls"));
}

// A room's occupants all speak under the room's JID: none of them may ring, end or decline
// anyone's call, and neither may history, errors or the user's own other device.
TEST_F(CallFlowTest, OnlyThePeersLiveChatMessagesSignalACall)
{
    ChatRoom *room = createRoom(QStringLiteral("Calls"));
    ASSERT_TRUE(room);
    ASSERT_TRUE(joinAndWait(*bob, room->jid()));
    makeReady();
    calls->joinGroupVideo(room->jid(), CallNotificationWindow::AcceptVideo);
    ASSERT_TRUE(waitUntil([this] { return callWindow() && !callWindow()->scope().isEmpty(); }));
    sendUserEvent({true, true, false, "video", "bob-camera"}, callWindow()->scope());
    ASSERT_TRUE(waitForState(CallWindow::InCall));
    XmppTestClient alicesPhone(service(), aliceEmail, alicePassword);
    ASSERT_TRUE(alicesPhone.connectAndWait());
    CallSignals received(alice.get());

    const struct {
        const char *what;
        ServerConnection *sender;
        QString to;
        QXmppMessage::Type type;
        bool stamped;
    } rows[] = {
        {"room message", bob.get(), room->jid(), QXmppMessage::GroupChat, false},
        {"history", bob.get(), aliceJid, QXmppMessage::Chat, true},
        {"error", bob.get(), aliceJid, QXmppMessage::Error, false},
        {"normal message", bob.get(), aliceJid, QXmppMessage::Normal, false},
        // Alice's own, returned by the service because Carol is offline.
        {"bounced", alice.get(), carolJid, QXmppMessage::Chat, false},
    };
    for (const auto &row : rows) {
        for (const QString &action : {QStringLiteral("call"), QStringLiteral("hangup"), QStringLiteral("decline")}) {
            // A call returned as an error is the bounce of one's own call: it tells why it failed.
            if (row.type == QXmppMessage::Error && action == QLatin1String("call"))
                continue;
            QXmppMessage message = callSignal(row.to, action, row.type);
            message.setBody(QStringLiteral("what a room keeps in its history"));
            if (row.stamped)
                message.setStamp(QDateTime::currentDateTimeUtc().addSecs(-60));
            ASSERT_TRUE(row.sender->sendPacket(message)) << row.what;
        }
    }
    for (const QString &action : {QStringLiteral("call"), QStringLiteral("hangup"), QStringLiteral("decline")})
        alicesPhone.client->sendPacket(callSignal(aliceJid, action));
    ASSERT_TRUE(roundTrip(*alice));
    // The bounces have come; Bob's live decline comes after his other messages.
    received.raised.removeAll(QStringLiteral("error ") + carolJid);
    bob->sendPacket(callSignal(aliceJid, QStringLiteral("decline")));
    ASSERT_TRUE(waitUntil([&] { return !received.raised.isEmpty(); }));
    settle();
    EXPECT_EQ(received.raised.join(QStringLiteral(", ")).toStdString(), ("decline " + bobJid).toStdString());
    EXPECT_EQ(callWindow()->callState(), CallWindow::InCall);

    // Nobody speaks for the room's video as its peer.
    calls->theyHungUp(room->jid());
    calls->theyDeclined(room->jid());
    EXPECT_EQ(callWindow()->callState(), CallWindow::InCall);
}

TEST_F(CallFlowTest, ConnectErrorShowsTheEnginesMessageAndLeavesTheScope)
{
    makeReady();
    calls->placeCall(bobJid, CallNotificationWindow::AcceptAudio);
    ASSERT_TRUE(waitUntil([this] { return !engine->calls(QStringLiteral("tlv_connect")).isEmpty(); }));
    ASSERT_TRUE(waitUntil([this] { return callWindow() && callWindow()->scope() == pairScope; }));
    engine->forgetCalls();
    ASSERT_TRUE(engine->answer(QStringLiteral("tlv_connect"), 2001, QStringLiteral("Streamer is unreachable")));
    ASSERT_TRUE(waitForState(CallWindow::DisplayCallError));
    EXPECT_EQ(callWindow()->callError(), QStringLiteral("Streamer is unreachable"));
    EXPECT_FALSE(calls->hasActiveCall());
    EXPECT_TRUE(waitUntil([this] {
        return engine->calls(QStringLiteral("tlv_disconnect")) == QStringList{QStringLiteral("tlv_disconnect ") + pairScope};
    }));
    EXPECT_TRUE(window->findChildren<QMessageBox *>().isEmpty());
}

TEST_F(CallFlowTest, EngineEventsMoveTheCallBetweenItsStates)
{
    placeConnectedCall(CallNotificationWindow::AcceptVideo);

    // A lost connection matters only once the media flows.
    const TLVConnectionLostEvent lost{};
    const TLVServiceListener &listener = engine->listener();
    RecordingEngine::onEngineThread([&] { listener.onConnectionLost(listener.opaque, &lost); });
    settle();
    EXPECT_EQ(callWindow()->callState(), CallWindow::Calling);

    sendUserEvent({true, true, false, "video", "bob-camera"});
    ASSERT_TRUE(waitForState(CallWindow::InCall));
    RecordingEngine::onEngineThread([&] { listener.onConnectionLost(listener.opaque, &lost); });
    ASSERT_TRUE(waitForState(CallWindow::MeDisconnectOngoing));
    // Any stream of the peer brings the call back, from either side's trouble.
    sendUserEvent({true, false, false, "audio", "bob-audio"});
    ASSERT_TRUE(waitForState(CallWindow::InCall));

    // The peer publishes nothing any more: it may come back.
    sendUserEvent({false, false, false, "audio", "bob-audio"});
    ASSERT_TRUE(waitForState(CallWindow::TheyDisconnectOngoing));
    sendUserEvent({true, false, false, "audio", "bob-audio"});
    ASSERT_TRUE(waitForState(CallWindow::InCall));

    // An engine reconnection publishes the camera again for the call's scope only.
    engine->forgetCalls();
    TLVSessionReconnectedEvent reconnected{};
    reconnected.scopeId = toTlvString(QStringLiteral("some-other-scope"));
    RecordingEngine::onEngineThread([&] { listener.onSessionReconnected(listener.opaque, &reconnected); });
    reconnected.scopeId = toTlvString(pairScope);
    RecordingEngine::onEngineThread([&] { listener.onSessionReconnected(listener.opaque, &reconnected); });
    EXPECT_TRUE(waitUntil([this] {
        return engine->calls(QStringLiteral("tlv_publish ") + pairScope + QStringLiteral(" video")).size() == 1;
    }));
    settle();
    EXPECT_TRUE(engine->calls(QStringLiteral("tlv_publish some-other-scope video")).isEmpty());
}

TEST_F(CallFlowTest, CallBackPublishesInTheNewScopeOnce)
{
    placeConnectedCall(CallNotificationWindow::AcceptAudio);
    callWindow()->setState(CallWindow::TheyHungUp);
    engine->forgetCalls();
    emit callWindow()->callBack();
    EXPECT_EQ(callWindow()->callState(), CallWindow::Calling);
    ASSERT_TRUE(waitUntil([this] { return !engine->calls(QStringLiteral("tlv_connect")).isEmpty(); }));
    ASSERT_TRUE(engine->answer(QStringLiteral("tlv_connect")));
    // The call's publishing is bound anew: toggling the microphone asks the engine once.
    ASSERT_TRUE(waitUntil([this] { return !engine->calls(QStringLiteral("tlv_publish")).isEmpty(); }));
    settle();
    callWindow()->toggleMic();
    EXPECT_EQ(engine->calls(QStringLiteral("tlv_unpublish")),
              QStringList{QStringLiteral("tlv_unpublish %1 audio").arg(pairScope)});
}

// The peer is told of a hang-up that comes before the call's credentials; when they come after
// all, the engine joins the scope it is given and leaves it again.
TEST_F(CallFlowTest, HangUpBeforeTheCredentialsReachesThePeerAndTheEngineLeavesTheLateScope)
{
    makeReady();
    CallElements bobReceived(bob->client());
    calls->placeCall(bobJid, CallNotificationWindow::AcceptAudio);
    // No event has run since: the credentials cannot have come.
    ASSERT_TRUE(callWindow() && callWindow()->scope().isEmpty());
    callWindow()->hangUp();
    EXPECT_TRUE(waitUntil([&] { return bobReceived.received.size() == 2; }));
    EXPECT_EQ(bobReceived.received, (QStringList{QStringLiteral("call ") + aliceJid, QStringLiteral("hangup ") + aliceJid}));

    ASSERT_TRUE(waitUntil([this] { return !engine->calls(QStringLiteral("tlv_connect")).isEmpty(); }));
    ASSERT_TRUE(engine->answer(QStringLiteral("tlv_connect")));
    EXPECT_TRUE(waitUntil(
        [this] { return engine->calls(QStringLiteral("tlv_disconnect")).contains(QStringLiteral("tlv_disconnect ") + pairScope); }));
    EXPECT_EQ(callWindow()->callState(), CallWindow::MeHungUp);
    EXPECT_TRUE(callWindow()->scope().isEmpty());
}

// The engine still tells of the peer's streams as they go after the call ended: the window stays
// ended, takes no camera and publishes nothing.
TEST_F(CallFlowTest, StreamNewsAfterTheCallEndedLeavesItEnded)
{
    placeConnectedCall(CallNotificationWindow::AcceptVideo);
    sendUserEvent({true, true, false, "video", "bob-camera"});
    ASSERT_TRUE(waitForState(CallWindow::InCall));
    QSignalSpy active(calls, &CallManager::activeCallChanged);
    calls->theyHungUp(bobJid);
    ASSERT_EQ(callWindow()->callState(), CallWindow::TheyHungUp);
    engine->forgetCalls();

    // The peer's camera leaves, then the rest.
    sendUserEvent({true, false, false, "video", ""});
    sendUserEvent({false, false, false, "audio", ""});
    settle();
    EXPECT_EQ(callWindow()->callState(), CallWindow::TheyHungUp);
    EXPECT_EQ(active.count(), 1);
    EXPECT_FALSE(calls->hasActiveCall());
    EXPECT_TRUE(engine->calls(QStringLiteral("tlv_start_local_video")).isEmpty());
    EXPECT_TRUE(engine->calls(QStringLiteral("tlv_publish")).isEmpty());
}

// What the call publishes is withdrawn while the engine is still in the call's scope: the
// engine refuses any request for a scope it has left.
TEST_F(CallFlowTest, EndingAVideoCallWithdrawsTheCameraBeforeLeavingTheScope)
{
    placeConnectedCall(CallNotificationWindow::AcceptVideo);
    sendUserEvent({true, true, false, "video", "bob-camera"});
    ASSERT_TRUE(waitForState(CallWindow::InCall));
    engine->forgetCalls();
    callWindow()->hangUp();

    const QStringList requests = engine->calls();
    const int left = requests.indexOf(QStringLiteral("tlv_disconnect ") + pairScope);
    ASSERT_GE(left, 0) << requests.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(requests.mid(0, left).contains(QStringLiteral("tlv_unpublish %1 video").arg(pairScope)))
        << requests.join(QLatin1Char('\n')).toStdString();
    for (const QString &request : requests.mid(left + 1))
        EXPECT_FALSE(request.contains(pairScope)) << request.toStdString();
}

// The camera a video call takes goes with the call, also when the call ends before the engine
// has started it (or retries a start it refused for want of a camera).
TEST_F(CallFlowTest, CameraOfAVideoCallEndedBeforeItStartedIsStoppedOnceItStarts)
{
    const QString startLocalVideo = QStringLiteral("tlv_start_local_video");
    const QString stopLocalVideo = QStringLiteral("tlv_stop_local_video");
    controller()->setPreviewRetryDelay(std::chrono::milliseconds(10));
    placeConnectedCall(CallNotificationWindow::AcceptVideo);
    ASSERT_EQ(engine->calls(startLocalVideo).size(), 1);
    callWindow()->hangUp();
    ASSERT_TRUE(engine->answerText(startLocalVideo, QStringLiteral("local-sink")));
    EXPECT_TRUE(waitUntil([&] { return engine->calls(stopLocalVideo).size() == 1; }));
    ASSERT_TRUE(engine->answer(stopLocalVideo));
    EXPECT_TRUE(callWindow()->localVideoSink().isEmpty());

    // Alone in the room's video the camera is let go before it started; once another joins it
    // is taken again, runs through the call and stops with it.
    callWindow()->hide();
    engine->forgetCalls();
    calls->joinGroupVideo(lobbyJid, CallNotificationWindow::AcceptVideo);
    ASSERT_TRUE(waitUntil([this] { return callWindow() && !callWindow()->scope().isEmpty(); }));
    ASSERT_EQ(callWindow()->callState(), CallWindow::ForeverAlone);
    sendUserEvent({true, true, false, "video", "bob-camera"}, callWindow()->scope());
    ASSERT_TRUE(waitForState(CallWindow::InCall));
    ASSERT_EQ(engine->calls(startLocalVideo).size(), 2);
    ASSERT_TRUE(engine->answerText(startLocalVideo, QStringLiteral("local-sink")));
    ASSERT_TRUE(engine->answerText(startLocalVideo, QStringLiteral("local-sink")));
    ASSERT_TRUE(waitUntil([this] { return callWindow()->localVideoSink() == QStringLiteral("local-sink"); }));
    settle();
    EXPECT_TRUE(engine->calls(stopLocalVideo).isEmpty());
    callWindow()->hangUp();
    EXPECT_EQ(engine->calls(stopLocalVideo).size(), 1);
    ASSERT_TRUE(engine->answer(stopLocalVideo));

    // A start refused for want of a camera is not tried again for a call that ended meanwhile.
    callWindow()->hide();
    engine->forgetCalls();
    calls->placeCall(bobJid, CallNotificationWindow::AcceptVideo);
    ASSERT_TRUE(waitUntil([this] { return !engine->calls(QStringLiteral("tlv_connect")).isEmpty(); }));
    ASSERT_TRUE(engine->answer(QStringLiteral("tlv_connect")));
    ASSERT_TRUE(waitUntil([this] { return callWindow()->scope() == pairScope; }));
    callWindow()->hangUp();
    ASSERT_TRUE(engine->answerText(startLocalVideo, QString(), 4001, QStringLiteral("no camera")));
    settle();
    EXPECT_EQ(engine->calls(startLocalVideo).size(), 1);
}

// The peer sees the disconnection on its own: a hang-up would tell it that this side ended the call.
TEST_F(CallFlowTest, CallThatCouldNotReconnectLeavesTheScopeWithoutAHangUp)
{
    placeConnectedCall(CallNotificationWindow::AcceptAudio);
    sendUserEvent({true, false, false, "audio", "bob-audio"});
    ASSERT_TRUE(waitForState(CallWindow::InCall));
    CallSignals bobReceived(bob.get());
    engine->forgetCalls();
    callWindow()->setState(CallWindow::MeDisconnectOngoing);
    callWindow()->setState(CallWindow::MeDisconnected);
    EXPECT_EQ(engine->calls(QStringLiteral("tlv_disconnect")), QStringList{QStringLiteral("tlv_disconnect ") + pairScope});
    // A hang-up would have reached Bob before this.
    controller()->declineCall(bobJid);
    ASSERT_TRUE(waitUntil([&] { return !bobReceived.raised.isEmpty(); }));
    EXPECT_EQ(bobReceived.raised.join(QStringLiteral(", ")).toStdString(), ("decline " + aliceJid).toStdString());
}

// The peer's side ends too, and may say so afterwards (its own "disconnected" ends with a
// hang-up): the window keeps telling how the call ended here.
TEST_F(CallFlowTest, AnEndedCallKeepsSayingHowItEnded)
{
    placeConnectedCall(CallNotificationWindow::AcceptAudio);
    const CallWindow::CallState endings[] = {CallWindow::TheyDidNotPickUp, CallWindow::TheyHungUp,
                                             CallWindow::TheyDisconnected,  CallWindow::MeDisconnected,
                                             CallWindow::DisplayCallError,  CallWindow::MeHungUp};
    for (const CallWindow::CallState ending : endings) {
        SCOPED_TRACE(ending);
        callWindow()->setState(CallWindow::InCall);
        callWindow()->setState(ending);
        calls->theyHungUp(bobJid);
        calls->theyDeclined(bobJid);
        EXPECT_EQ(callWindow()->callState(), ending);
    }
}

// The ring tells what answering does: the caller always gets the answer, an ended call's window
// gives way, and a call going on with someone else ends with that peer told. The ring as Carol
// calls during the call with Bob is kept as screenshots/call_ring_during_call.png.
TEST_F(CallFlowTest, AnsweringARingAnswersTheCallerWhateverWindowIsShown)
{
    window->setServerConnection(alice.get());
    makeReady();
    XmppTestClient carol(service(), QStringLiteral("carol@example.com"), QStringLiteral("carol-demo-pw"));
    ASSERT_TRUE(carol.connectAndWait());
    const auto ringFromBob = [this] { bob->sendPacket(callSignal(aliceJid, QStringLiteral("call"))); };
    const auto ringFromCarol = [&carol] { carol.client->sendPacket(callSignal(aliceJid, QStringLiteral("call"))); };
    const QString endsTheCall = QStringLiteral("Answering will end your current call.");
    const struct {
        const char *what;
        CallWindow::CallState shown;
        QString caller;
        std::function<void()> ring;
        QString ringStatus;
        int hangUpsToBob;
    } rows[] = {
        {"the ended call's window is still open", CallWindow::MeHungUp, bobJid, ringFromBob, QString(), 1},
        {"calling Bob while Bob calls", CallWindow::Calling, bobJid, ringFromBob, QString(), 0},
        {"in a call with Bob when Carol calls", CallWindow::InCall, carolJid, ringFromCarol, endsTheCall, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        delete callWindow();
        engine->forgetCalls();
        CallElements bobReceived(bob->client());
        CallElements carolReceived(carol.client.get());
        CallElements &callerReceived = row.caller == bobJid ? bobReceived : carolReceived;
        calls->placeCall(bobJid, CallNotificationWindow::AcceptAudio);
        ASSERT_TRUE(waitUntil([this] { return !engine->calls(QStringLiteral("tlv_connect")).isEmpty(); }));
        ASSERT_TRUE(engine->answer(QStringLiteral("tlv_connect")));
        ASSERT_TRUE(waitUntil([this] { return callWindow() && callWindow()->scope() == pairScope; }));
        if (row.shown == CallWindow::InCall) {
            sendUserEvent({true, false, false, "audio", "bob-audio"});
            ASSERT_TRUE(waitForState(CallWindow::InCall));
        }
        if (row.shown == CallWindow::MeHungUp)
            callWindow()->hangUp();
        const QPointer<CallWindow> shown = callWindow();
        ASSERT_TRUE(shown->isVisible());
        ASSERT_EQ(shown->callState(), row.shown);

        row.ring();
        ASSERT_TRUE(waitUntil([this] { return window->callNotification(); }));
        CallNotificationWindow *ring = window->callNotification();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ring));
        EXPECT_EQ(ring->statusString(), row.ringStatus);
        if (!row.ringStatus.isEmpty())
            ring->grabWindow().save(screenshotPath(QStringLiteral("call_ring_during_call")));
        auto *accept = ring->rootObject()->findChild<QQuickItem *>(QStringLiteral("acceptAudioButton"));
        ASSERT_TRUE(accept);
        QTest::mouseClick(ring, Qt::LeftButton, Qt::NoModifier,
                          accept->mapToScene(QPointF(accept->width() / 2, accept->height() / 2)).toPoint());
        ASSERT_TRUE(waitUntil([&] { return !shown && callWindow() && callWindow()->isVisible(); }));
        EXPECT_EQ(callWindow()->theirJid(), row.caller);
        EXPECT_EQ(callWindow()->callState(), CallWindow::Calling);
        EXPECT_TRUE(waitUntil([&] { return callerReceived.received.contains(QStringLiteral("accept ") + aliceJid); }));
        EXPECT_TRUE(waitUntil([this] { return engine->calls(QStringLiteral("tlv_disconnect ") + pairScope).size() == 1; }));
        // A hang-up would have reached Bob before this.
        controller()->declineCall(bobJid);
        ASSERT_TRUE(waitUntil([&] { return bobReceived.received.contains(QStringLiteral("decline ") + aliceJid); }));
        EXPECT_EQ(bobReceived.received.count(QStringLiteral("hangup ") + aliceJid), row.hangUpsToBob)
            << bobReceived.received.join(QStringLiteral(", ")).toStdString();
    }
}

TEST_F(CallFlowTest, StreamEventsFeedTheParticipantsTheScreenShareAndThePeersMicrophone)
{
    placeConnectedCall(CallNotificationWindow::AcceptAudio);
    sendUserEvent({false, true, false, "video", "bob-camera"});
    ASSERT_TRUE(waitUntil([this] { return callWindow()->remoteVideoSinks().size() == 1; }));
    const QVariantMap person = callWindow()->remoteVideoSinks().first().toMap();
    EXPECT_EQ(person.value(QStringLiteral("jid")).toString(), bobJid);
    EXPECT_EQ(person.value(QStringLiteral("sinkId")).toString(), QStringLiteral("bob-camera"));
    EXPECT_FALSE(callWindow()->theirMicEnabled());

    sendUserEvent({true, true, true, "screen", "bob-screen"});
    ASSERT_TRUE(waitUntil([this] { return callWindow()->screenShareVideoSink() == QStringLiteral("bob-screen"); }));
    EXPECT_TRUE(callWindow()->theirMicEnabled());

    sendUserEvent({false, true, false, "screen", "bob-screen"});
    ASSERT_TRUE(waitUntil([this] { return callWindow()->screenShareVideoSink().isEmpty(); }));
    EXPECT_FALSE(callWindow()->theirMicEnabled());
    EXPECT_EQ(callWindow()->remoteVideoSinks().size(), 1);

    sendUserEvent({true, false, false, "video", "bob-camera"});
    ASSERT_TRUE(waitUntil([this] { return callWindow()->remoteVideoSinks().isEmpty(); }));
    EXPECT_TRUE(callWindow()->theirMicEnabled());
}

TEST_F(CallFlowTest, RoomVideoMonitorsSpeechWhileActiveAndOneToOneNever)
{
    makeReady();
    calls->placeCall(bobJid, CallNotificationWindow::AcceptAudio);
    ASSERT_TRUE(waitUntil([this] { return callWindow() && callWindow()->scope() == pairScope; }));
    sendUserEvent({true, false, false, "audio", "bob-audio"});
    ASSERT_TRUE(waitForState(CallWindow::InCall));
    callWindow()->hangUp();
    callWindow()->hide();
    settle();
    EXPECT_TRUE(engine->calls(QStringLiteral("tlv_monitor_speech_activity")).isEmpty());

    calls->joinGroupVideo(lobbyJid, CallNotificationWindow::AcceptVideo);
    ASSERT_TRUE(waitUntil([this] { return callWindow() && callWindow()->theirJid() == lobbyJid; }));
    EXPECT_TRUE(callWindow()->isGroupCall());
    EXPECT_EQ(callWindow()->callState(), CallWindow::ForeverAlone);
    ASSERT_TRUE(waitUntil([this] { return !callWindow()->scope().isEmpty(); }));
    const QString roomScope = callWindow()->scope();
    engine->forgetCalls();

    sendUserEvent({true, true, false, "video", "bob-camera"}, roomScope);
    ASSERT_TRUE(waitForState(CallWindow::InCall));
    EXPECT_EQ(engine->calls(QStringLiteral("tlv_monitor_speech_activity")),
              QStringList{QStringLiteral("tlv_monitor_speech_activity %1 1").arg(roomScope)});
    // Participants carry their names from the roster.
    sendUserEvent({true, true, false, "video", "carol-camera"}, roomScope, 3);
    ASSERT_TRUE(waitUntil([this] { return callWindow()->remoteVideoSinks().size() == 2; }));
    EXPECT_EQ(callWindow()->remoteVideoSinks().last().toMap().value(QStringLiteral("name")).toString(),
              QStringLiteral("Carol Cook"));
    sendUserEvent({false, false, false, "video", "carol-camera"}, roomScope, 3);
    ASSERT_TRUE(waitUntil([this] { return callWindow()->remoteVideoSinks().size() == 1; }));
    EXPECT_EQ(callWindow()->callState(), CallWindow::InCall);
    // Bob leaves the room's video: Alice is alone again, the call goes on.
    sendUserEvent({false, false, false, "video", "bob-camera"}, roomScope);
    ASSERT_TRUE(waitForState(CallWindow::ForeverAlone));
    callWindow()->hangUp();
    EXPECT_EQ(engine->calls(QStringLiteral("tlv_monitor_speech_activity")).last(),
              QStringLiteral("tlv_monitor_speech_activity %1 0").arg(roomScope));
}

// In a room each participant's video carries that participant's microphone state; the window's
// own mark is the peer's of a one-to-one call and stays off, also when someone leaves muted.
TEST_F(CallFlowTest, RoomVideoShowsEachParticipantsMicrophoneOnTheirVideo)
{
    makeReady();
    calls->joinGroupVideo(lobbyJid, CallNotificationWindow::AcceptVideo);
    ASSERT_TRUE(waitUntil([this] { return callWindow() && !callWindow()->scope().isEmpty(); }));
    const QString roomScope = callWindow()->scope();
    const qint64 carolUserId = 3;
    QQuickItem *scene = callWindow()->rootObject();
    ASSERT_TRUE(scene);
    // The microphone shown on the participant's video, or "gone" without one.
    const auto mic = [scene](const QString &jid) -> QString {
        const QQuickItem *box = scene->findChild<QQuickItem *>(QStringLiteral("person ") + jid);
        return !box ? QStringLiteral("gone") : box->property("micEnabled").toBool() ? QStringLiteral("on") : QStringLiteral("muted");
    };
    const auto shown = [scene](const QString &name) {
        const QQuickItem *item = scene->findChild<QQuickItem *>(name);
        return item && item->isVisible();
    };
    const struct {
        const char *what;
        qint64 userId;
        Streams streams;
        const char *bob;
        const char *carol;
    } rows[] = {
        {"Bob joins", bobUserId, {true, true, false, "video", "bob-camera"}, "on", "gone"},
        {"Carol joins muted", carolUserId, {false, true, false, "video", "carol-camera"}, "on", "muted"},
        {"Carol speaks", carolUserId, {true, true, false, "video", "carol-camera"}, "on", "on"},
        {"Bob mutes", bobUserId, {false, true, false, "audio", "bob-camera"}, "muted", "on"},
        {"Carol mutes and leaves", carolUserId, {false, false, false, "", ""}, "muted", "gone"},
        {"Bob speaks again", bobUserId, {true, true, false, "audio", "bob-camera"}, "on", "gone"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        sendUserEvent(row.streams, roomScope, row.userId);
        EXPECT_TRUE(waitUntil([&] { return mic(bobJid) == QLatin1String(row.bob) && mic(carolJid) == QLatin1String(row.carol); }))
            << mic(bobJid).toStdString() << " " << mic(carolJid).toStdString();
        // Carol's video waits in the row, where her icon shows; Bob's fills the focused area,
        // which shows once his picture arrives.
        if (mic(carolJid) != QLatin1String("gone"))
            EXPECT_EQ(shown(QStringLiteral("micMuted ") + carolJid), mic(carolJid) == QLatin1String("muted"));
        EXPECT_EQ(callWindow()->callState(), CallWindow::InCall);
        EXPECT_FALSE(shown(QStringLiteral("theirMark")));
    }
    callWindow()->grabWindow().save(screenshotPath(QStringLiteral("call_room_microphones")));
}

// In a room several may share a screen: the window shows the one shared last, and a screen
// stays shown until its own sharer stops or leaves.
TEST_F(CallFlowTest, RoomVideoShowsTheLastSharedScreenUntilItsSharerStopsOrLeaves)
{
    makeReady();
    calls->joinGroupVideo(lobbyJid, CallNotificationWindow::AcceptVideo);
    ASSERT_TRUE(waitUntil([this] { return callWindow() && !callWindow()->scope().isEmpty(); }));
    const QString roomScope = callWindow()->scope();
    const qint64 carolUserId = 3;
    const struct {
        const char *what;
        qint64 userId;
        Streams streams;
        const char *shown;
    } rows[] = {
        {"Bob shares", bobUserId, {true, true, true, "screen", "bob-screen"}, "bob-screen"},
        {"Carol shares too", carolUserId, {true, true, true, "screen", "carol-screen"}, "carol-screen"},
        {"Carol stops: Bob's screen is back", carolUserId, {true, true, false, "screen", ""}, "bob-screen"},
        {"Carol shares again", carolUserId, {true, true, true, "screen", "carol-screen"}, "carol-screen"},
        {"Bob stops", bobUserId, {true, true, false, "screen", ""}, "carol-screen"},
        {"Bob's camera goes off", bobUserId, {true, false, false, "video", ""}, "carol-screen"},
        {"Carol leaves while sharing", carolUserId, {false, false, false, "", ""}, ""},
    };
    int marker = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        sendUserEvent(row.streams, roomScope, row.userId);
        // A third participant's camera after it, on a sink of its own: once the window has that
        // sink, the row's event has been handled.
        const QByteArray markerSink = "dave-camera-" + QByteArray::number(++marker);
        sendUserEvent({true, true, false, "video", markerSink.constData()}, roomScope, 4);
        ASSERT_TRUE(waitUntil([&] {
            const QVariantList people = callWindow()->remoteVideoSinks();
            return std::any_of(people.begin(), people.end(), [&](const QVariant &person) {
                return person.toMap().value(QStringLiteral("sinkId")).toString() == QLatin1String(markerSink);
            });
        }));
        EXPECT_EQ(callWindow()->screenShareVideoSink().toStdString(), row.shown);
    }
}

TEST_F(CallFlowTest, PreviewShowsTheRemoteVideoOnceWhenTheMainWindowHidesMostOfTheCall)
{
    placeConnectedCall(CallNotificationWindow::AcceptAudio);
    sendUserEvent({true, true, false, "video", "bob-camera"});
    ASSERT_TRUE(waitUntil([this] { return callWindow()->remoteVideoSinks().size() == 1; }));
    CallWindow *call = callWindow();
    call->setGeometry(100, 100, 400, 300);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(call));
    window->activateWindow();
    ASSERT_TRUE(waitUntil([this] { return window->isActiveWindow(); }));
    ASSERT_FALSE(call->isActive());

    // The main window is as tall as the screen and overlaps 280 of the call window's 400 columns.
    const struct {
        int overlapColumns;
        bool preview;
    } cases[] = {{280, false}, {284, true}, {200, false}, {300, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.overlapColumns);
        window->setGeometry(100 + 400 - c.overlapColumns, 0, 600, 700);
        ASSERT_TRUE(waitUntil([&] { return window->geometry().x() == 100 + 400 - c.overlapColumns; }));
        EXPECT_EQ(calls->mainWindowCoversVideo(), c.preview);
        EXPECT_TRUE(waitUntil([&] { return bool(calls->previewWindow()) == c.preview; }));
    }
    QPointer<QQuickView> preview = calls->previewWindow();
    ASSERT_TRUE(preview);
    // Another move that still covers the call keeps the one preview.
    window->move(window->x() - 4, 0);
    QTest::qWait(200);
    EXPECT_EQ(calls->previewWindow(), preview);
    int previews = 0;
    for (QWindow *top : QGuiApplication::topLevelWindows())
        previews += qobject_cast<QQuickView *>(top) && static_cast<QQuickView *>(top)->source().toString().endsWith(
                        QStringLiteral("PreviewWindow.qml"));
    EXPECT_EQ(previews, 1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(preview));
    // It shows the call window's participant: a video item rendering the sink, and the name.
    QQuickItem *scene = preview->rootObject();
    ASSERT_TRUE(scene);
    EXPECT_TRUE(scene->findChild<QQuickItem *>(QStringLiteral("bob-camera")));
    call->addRemoteVideoSink(bobJid, QStringLiteral("bob-camera"), QStringLiteral("Bob the Builder"));
    QObject *name = scene->findChild<QObject *>(QStringLiteral("previewName"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("Bob the Builder"));
    EXPECT_EQ(preview->size(), QSize(160, 140));
    const QRect screen = preview->screen()->availableGeometry();
    EXPECT_EQ(preview->position(), QPoint(screen.left() + screen.width() - 210, screen.top() + 50));
    EXPECT_EQ(calls->mapPreviewWindowToGlobal(QPointF(10, 5)), QPointF(preview->position() + QPoint(10, 5)));
    preview->grabWindow().save(screenshotPath(QStringLiteral("call_preview")));

    // Without remote video there is nothing to preview.
    sendUserEvent({true, false, false, "video", "bob-camera"});
    EXPECT_TRUE(waitUntil([&] { return !preview; }));
    // An ended call has no preview either.
    sendUserEvent({true, true, false, "video", "bob-camera"});
    ASSERT_TRUE(waitUntil([this] { return calls->previewWindow(); }));
    call->setState(CallWindow::MeHungUp);
    EXPECT_TRUE(waitUntil([this] { return !calls->previewWindow(); }));

    // The preview goes with the main window and its call flow.
    call->setState(CallWindow::InCall);
    sendUserEvent({true, true, false, "video", "bob-camera"});
    ASSERT_TRUE(waitUntil([this] { return calls->previewWindow(); }));
    preview = calls->previewWindow();
    delete window;
    EXPECT_FALSE(preview);
}

} // namespace
