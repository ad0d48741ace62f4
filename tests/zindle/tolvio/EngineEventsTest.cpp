// The engine's events, fed as the engine's own records to the callbacks the controller
// registered, from a thread that is not the controller's.
#include "tests/zindle/support/SessionFixture.h"
#include "tests/zindle/tolvio/RecordingEngine.h"
#include "zindle/common/TlvText.h"
#include "zindle/common/TolvioController.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

using SpeechLevels = QMap<QString, int>;
// The controller under test is in group 100, and its scope names users 1 and 2 of that group.
const QString scope = QStringLiteral("oto-100_1-100_2");

// Needs no chat service and no client: the controller gets only a group and a domain, and events
// enter through the listener it registered with the recording engine. The engine belongs to the
// controller, and the plain pointer is for reading calls and the listener.
class EngineEventsTest : public ::testing::Test
{
protected:
    EngineEventsTest()
        : engine(new RecordingEngine)
        , controller(std::unique_ptr<TolvioEngine>(engine))
    {
        // Group and domain turn the engine's bare user numbers into JIDs: user 7 becomes
        // 100_7@localhost.
        controller.setGroupId("100");
        controller.setDomain(QStringLiteral("localhost"));
    }

    const TLVServiceListener &listener() const { return engine->listener(); }

    SessionEnvironment environment;
    RecordingEngine *engine;
    TolvioController controller;
};

TLVUserStateChangedEvent userState(const char *mediaType)
{
    // Zeroed first, so fields not set here hold no random values. Video is the one flag that is
    // off, so mixing it up with audio or screen shows, and the two sinks differ so that the choice
    // between them shows as well.
    TLVUserStateChangedEvent event{};
    event.scopeId = toTlvString(scope);
    event.userId = 7;
    event.isConnected = true;
    event.audioPublished = true;
    event.videoPublished = false;
    event.screenPublished = true;
    event.videoSinkId = toTlvString(QStringLiteral("video-sink"));
    event.screenSinkId = toTlvString(QStringLiteral("screen-sink"));
    event.mediaType = toTlvString(QString::fromLatin1(mediaType));
    return event;
}

TEST_F(EngineEventsTest, UserAndStreamEventsBecomeUserEventsOnTheControllersThread)
{
    using Entry = void (*TLVServiceListener::*)(void *, const TLVUserStateChangedEvent *);
    struct Case {
        const char *mediaType;
        Entry entry;
        bool emitted;
        TolvioController::Media kind;
        const char *sink;
    };
    // The media type decides the kind, and only the screen gets the screen's sink; audio carries
    // the video sink. An empty type counts as the webcam. Names are matched exactly, so "Screen"
    // with a capital gives no event, and neither does an unknown type. The kind and sink of the
    // rows that emit nothing are not looked at.
    const Case cases[] = {
        {"", &TLVServiceListener::onUserEvent, true, TolvioController::WebcamStream, "video-sink"},
        {"video", &TLVServiceListener::onMediaStreamEvent, true, TolvioController::WebcamStream, "video-sink"},
        {"audio", &TLVServiceListener::onMediaStreamEvent, true, TolvioController::MicStream, "video-sink"},
        {"screen", &TLVServiceListener::onMediaStreamEvent, true, TolvioController::ScreenStream, "screen-sink"},
        {"Screen", &TLVServiceListener::onMediaStreamEvent, false, TolvioController::ScreenStream, ""},
        {"data", &TLVServiceListener::onUserEvent, false, TolvioController::ScreenStream, ""},
    };
    for (const Case &c : cases) {
        QList<QVariantList> received;
        // A direct connection still runs on the controller's thread: the engine's thread never
        // reaches the receiver.
        const auto connection = QObject::connect(
            &controller, &TolvioController::userEvent, &controller,
            [&](const QString &eventScope, const QString &sink, const QString &jid, bool audio, bool video, bool screen,
                TolvioController::Media kind) {
                EXPECT_EQ(QThread::currentThread(), qApp->thread());
                received << QVariantList{eventScope, sink, jid, audio, video, screen, static_cast<int>(kind)};
            },
            Qt::DirectConnection);
        const TLVUserStateChangedEvent event = userState(c.mediaType);
        // The member pointer first picks the callback out of the listener, which is then called
        // with the listener's own opaque pointer, as the engine would call it.
        RecordingEngine::onEngineThread([&] { (listener().*c.entry)(listener().opaque, &event); });
        // What the callback handed over to the controller's thread is delivered here; without it
        // `received` would stay empty.
        QCoreApplication::processEvents();
        // The handler refers to `received`, which ends with this round of the loop, so it must not
        // be called in the next one.
        QObject::disconnect(connection);
        if (!c.emitted) {
            EXPECT_TRUE(received.isEmpty()) << c.mediaType;
            continue;
        }
        // Must stop the test on failure, since at(0) below needs an entry.
        ASSERT_EQ(received.size(), 1) << c.mediaType;
        // For the "screen" row this is the scope, "screen-sink", 100_7@localhost, audio on, video
        // off, screen on, and the kind ScreenStream.
        EXPECT_EQ(received.at(0), (QVariantList{scope, QString::fromLatin1(c.sink), QStringLiteral("100_7@localhost"),
                                                true, false, true, static_cast<int>(c.kind)}))
            << c.mediaType;
    }
}

TEST_F(EngineEventsTest, SpeechActivityDropsNobodyAndKeepsEachSpeakersLastLevel)
{
    QSignalSpy speech(&controller, &TolvioController::speechActivity);
    // User 2 appears twice and the later entry wins, so the level is 25 and not 10. The entry with
    // user -1 is nobody and is dropped, although its level is the highest.
    const TLVSpeechActivityEntry levels[] = {{2, 10}, {-1, 99}, {3, 40}, {2, 25}};
    // The order of the speakers is kept and -1 left out: 3, -1, 2 becomes users 3 and 2.
    const int64_t speakers[] = {3, -1, 2};
    TLVSpeechActivityEvent event{};
    event.scopeId = toTlvString(scope);
    event.speechActivity = levels;
    event.speechActivityCount = 4;
    event.activeSpeakers = speakers;
    event.activeSpeakersCount = 3;
    RecordingEngine::onEngineThread([&] { listener().onSpeechActivity(listener().opaque, &event); });
    // Counts only a signal emitted during the wait, which works because the signal comes on this
    // thread, once events are processed.
    ASSERT_TRUE(speech.wait(5000));
    EXPECT_EQ(speech.at(0).at(0).toStringList(),
              QStringList({QStringLiteral("100_3@localhost"), QStringLiteral("100_2@localhost")}));
    const auto byJid = speech.at(0).at(1).value<SpeechLevels>();
    EXPECT_EQ(byJid, (SpeechLevels{{QStringLiteral("100_2@localhost"), 25}, {QStringLiteral("100_3@localhost"), 40}}));

    // With nobody left after the filter the signal is still emitted, with both collections empty,
    // so a receiver can clear what it showed before.
    const TLVSpeechActivityEntry nobody[] = {{-1, 5}};
    TLVSpeechActivityEvent silent{};
    silent.speechActivity = nobody;
    silent.speechActivityCount = 1;
    RecordingEngine::onEngineThread([&] { listener().onSpeechActivity(listener().opaque, &silent); });
    ASSERT_TRUE(speech.wait(5000));
    EXPECT_TRUE(speech.at(1).at(0).toStringList().isEmpty());
    EXPECT_TRUE(speech.at(1).at(1).value<SpeechLevels>().isEmpty());
}

TEST_F(EngineEventsTest, ReconnectedSessionPublishesAgainOnlyWhatTheUserHadOn)
{
    QSignalSpy reconnected(&controller, &TolvioController::reconnect);
    // The controller remembers per scope what is on. After these calls the microphone and the
    // screen are off again in this scope, only the webcam is still on, and the other scope has its
    // microphone on.
    controller.publish(scope, TolvioController::MicStream);
    controller.publish(scope, TolvioController::WebcamStream);
    controller.publishScreen(scope, QStringLiteral("window-5"));
    controller.unpublish(scope, TolvioController::MicStream); // muted
    controller.unpublish(scope, TolvioController::ScreenStream);
    controller.publish(QStringLiteral("other-scope"), TolvioController::MicStream);
    // Drops the calls made by the set-up above, so the lists compared below hold only what the
    // reconnect caused.
    engine->forgetCalls();

    TLVSessionReconnectedEvent event{};
    event.scopeId = toTlvString(scope);
    RecordingEngine::onEngineThread([&] { listener().onSessionReconnected(listener().opaque, &event); });
    ASSERT_TRUE(reconnected.wait(5000));
    EXPECT_EQ(reconnected.at(0).at(0).toString(), scope);
    // The webcam alone comes back. The other scope's microphone is not touched, because the event
    // names this scope.
    EXPECT_EQ(engine->calls(QStringLiteral("tlv_")), QStringList(QStringLiteral("tlv_publish %1 video").arg(scope)));

    // A shared screen comes back with its window; a scope that was left publishes nothing.
    controller.publishScreen(scope, QStringLiteral("window-5"));
    // Leaving a scope makes the controller forget what was on there; otherwise the reconnect at
    // the end would publish the microphone again.
    controller.disconnectCall(QStringLiteral("other-scope"), QString());
    engine->forgetCalls();
    RecordingEngine::onEngineThread([&] { listener().onSessionReconnected(listener().opaque, &event); });
    ASSERT_TRUE(reconnected.wait(5000));
    // The webcam is still remembered from the first part, and the screen returns with the same
    // window it was shared with.
    EXPECT_EQ(engine->calls(QStringLiteral("tlv_")),
              QStringList({QStringLiteral("tlv_publish %1 video").arg(scope),
                           QStringLiteral("tlv_publish %1 screen window-5 1280").arg(scope)}));
    TLVSessionReconnectedEvent other{};
    other.scopeId = toTlvString(QStringLiteral("other-scope"));
    engine->forgetCalls();
    RecordingEngine::onEngineThread([&] { listener().onSessionReconnected(listener().opaque, &other); });
    // The reconnect is reported even for a scope with nothing to publish, so this wait also
    // ensures the event was handled before the empty list is checked.
    ASSERT_TRUE(reconnected.wait(5000));
    EXPECT_TRUE(engine->calls(QStringLiteral("tlv_publish")).isEmpty());
}

TEST_F(EngineEventsTest, LostConnectionMicLevelAndDeviceChangesReachTheController)
{
    QSignalSpy lost(&controller, &TolvioController::connectionLost);
    QSignalSpy level(&controller, &TolvioController::micActivity);
    TLVConnectionLostEvent lostEvent{};
    lostEvent.scopeId = toTlvString(scope);
    lostEvent.errCode = 2003;
    // The loss is reported also when the engine means to reconnect by itself.
    lostEvent.willReconnect = true;
    TLVMicActivityEvent micEvent{};
    micEvent.activity = 200;
    TLVDeviceListChangedEvent devicesEvent{};
    engine->forgetCalls();
    RecordingEngine::onEngineThread([&] {
        listener().onConnectionLost(listener().opaque, &lostEvent);
        listener().onMicActivity(listener().opaque, &micEvent);
        listener().onDeviceListChanged(listener().opaque, &devicesEvent);
    });
    // Waits on both counts at once: the two signals may come in the same round of events, and a
    // wait() on the second spy after the first would then miss its signal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lost.count() == 1 && level.count() == 1; }, 5000));
    EXPECT_EQ(level.at(0).at(0).toInt(), 200);
    // A change of devices makes the controller ask for all three lists again, outputs first,
    // whichever device changed; the event is passed without details.
    EXPECT_EQ(engine->calls(QStringLiteral("tlv_get")),
              QStringList({QStringLiteral("tlv_get_audio_output_device_names"),
                           QStringLiteral("tlv_get_audio_capture_device_names"),
                           QStringLiteral("tlv_get_video_capture_device_names")}));
    // Events the client only logs, and the entries it leaves empty.
    EXPECT_EQ(listener().onVideoFrameSizeChanged, nullptr);
    EXPECT_EQ(listener().onMicGain, nullptr);
    EXPECT_EQ(listener().onMediaConnTypeChanged, nullptr);
    EXPECT_NE(listener().onMediaStats, nullptr);
    EXPECT_NE(listener().onMessage, nullptr);
    EXPECT_NE(listener().onMediaIssue, nullptr);
}

} // namespace
