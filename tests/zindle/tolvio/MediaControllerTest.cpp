// The media controller's own duties: starting the engine, the device choice, the proxy, the
// extra authority and the local preview's references, seen at its engine boundary; then the same
// against the real library, with its test-pattern camera and, where a case asks, a sound server
// of the test's own.
#include "tests/tlv_sdk/support/PulseAudioDaemon.h"
#include "tests/zindle/support/MessageLog.h"
#include "tests/zindle/support/SessionFixture.h"
#include "tests/zindle/tolvio/RecordingEngine.h"
#include "zindle/common/AudioDeviceChoice.h"
#include "zindle/common/NativeTolvioEngine.h"
#include "zindle/common/Settings.h"
#include "zindle/common/TlvText.h"
#include "zindle/common/TolvioController.h"
#include "zindle/common/TolvioInterface.h"

#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <future>

namespace {

using Devices = QList<QPair<QString, QString>>;

// Most cases script the engine by hand: start() builds a controller on a RecordingEngine, the test
// answers the recorded calls in the order it wants, and signal spies show what the controller
// makes of the answers. The controller owns the engine and the fixture keeps a plain pointer to
// it, so the calls must be read while that controller is alive.
class MediaControllerTest : public ::testing::Test
{
protected:
    // Calls are answered by the test, or handed on to the given engine.
    std::unique_ptr<TolvioController> start(std::unique_ptr<TolvioEngine> next = nullptr)
    {
        // Ownership passes to the controller on the next line. A second start() points engine at
        // the new recorder, so a test that starts several controllers reads the calls of the
        // latest one.
        engine = new RecordingEngine(std::move(next));
        return std::make_unique<TolvioController>(std::unique_ptr<TolvioEngine>(engine));
    }

    // Counts the calls recorded since the start or the last forgetCalls(). The match is exact: if
    // the controller makes one call too many, the wait runs its full 5 seconds and returns false.
    bool waitForCalls(const QString &prefix, int count)
    {
        // qWaitFor turns the event loop while it polls, which lets the controller's queued work
        // and timers run.
        return QTest::qWaitFor([&] { return engine->calls(prefix).size() == count; }, 5000);
    }

    // The engine lists a camera, and a refused preview start is retried soon.
    bool previewReady(TolvioController &controller)
    {
        // 10 ms keeps a retry well inside the 200 ms pauses with which the tests check that no
        // further start comes.
        controller.setPreviewRetryDelay(std::chrono::milliseconds(10));
        // This answers the camera query that the controller makes while starting, so it belongs
        // right after start(). The microphone and speaker queries stay unanswered, as readiness
        // does not wait for them.
        engine->answerDevices(QStringLiteral("tlv_get_video_capture_device_names"),
                              Devices{{QStringLiteral("cam-1"), QStringLiteral("Camera")}});
        return QTest::qWaitFor([&] { return controller.isReady(); }, 5000);
    }

    SessionEnvironment environment;
    // Borrowed from the running controller and gone with it; it must not be deleted here.
    RecordingEngine *engine = nullptr;
};

// The real library asked to start without an options record, which it refuses: its error and a
// null handle come back to the controller's callback inside the start call.
class RefusedStartEngine : public NativeTolvioEngine
{
public:
    void initPlatform(TLVInitCallback callback, const TLVInitOptions *, void *opaque) override
    {
        // Just the options are dropped. The callback and its opaque pointer go through unchanged,
        // so the refusal reaches the controller the way a successful start would.
        NativeTolvioEngine::initPlatform(callback, nullptr, opaque);
    }
};

// After a refused start the controller never hands the engine a null handle, whatever it is asked.
TEST_F(MediaControllerTest, RefusedStartOfTheRealLibraryMakesNoFurtherEngineCall)
{
    Settings::instance()->setValue(QStringLiteral("mediaResolverHost"), QStringLiteral("localhost:4711"));
    // Declared outside the inner block so that it also catches what the controller logs while it
    // is destroyed.
    MessageLog log;
    {
        // The recorder sits in front of the refusing engine, so it notes the controller's own
        // options, service URL included, before they are replaced by null.
        auto *recorder = new RecordingEngine(std::make_unique<RefusedStartEngine>());
        TolvioController controller{std::unique_ptr<TolvioEngine>(recorder)};
        // No wait is needed here: the refusal was reported during the constructor.
        EXPECT_TRUE(log.contains(QtWarningMsg, QStringLiteral("Failed to initialize the Stratel platform")));
        EXPECT_TRUE(log.contains(QtWarningMsg, QStringLiteral("Null argument passed to tlv_init_platform")));
        EXPECT_EQ(recorder->calls(),
                  QStringList(QStringLiteral("tlv_init_platform https://localhost:4711/resolve_streamer.do")));

        QSignalSpy version(&controller, &TolvioController::version);
        controller.requestVersion();
        controller.setApplicationId(5);
        controller.queryWebcams();
        controller.queryMicrophones();
        controller.querySpeakers();
        controller.setWebcam(QStringLiteral("cam"));
        controller.setMicrophone(QStringLiteral("mic"));
        controller.setSpeaker(QStringLiteral("speaker"));
        controller.playTestSound();
        controller.startMicSignals();
        controller.stopMicSignals();
        controller.refLocalVideo(true);
        // No sink was ever handed out, so this names one the controller does not know; it must not
        // turn into a stop call either.
        controller.derefLocalVideo(QStringLiteral("sink"));
        controller.publish(QStringLiteral("scope"), TolvioController::MicStream);
        controller.unpublish(QStringLiteral("scope"), TolvioController::MicStream);
        controller.publishScreen(QStringLiteral("scope"), QStringLiteral("window"));
        controller.queryScreens(300);
        controller.startSpeechSignals(QStringLiteral("scope"));
        controller.stopSpeechSignals(QStringLiteral("scope"));
        controller.disconnectCall(QStringLiteral("scope"), QString());
        // wait() counts emissions made while it runs. It succeeds because the version is reported
        // from the event loop, after requestVersion() has returned, even though there is no engine
        // to ask.
        ASSERT_TRUE(version.wait(5000));
        EXPECT_EQ(version.at(0).at(0).toString(), QString());
        // The one call is the refused tlv_init_platform; a failure prints the whole list of calls.
        EXPECT_EQ(recorder->calls().size(), 1) << recorder->calls().join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(controller.isReady());
    }
    // Nor is the null handle released.
    EXPECT_FALSE(log.contains(QtDebugMsg, QStringLiteral("platform released")));
    // Checked after the inner block, when the controller's destructor has run: neither a finished
    // release nor a failed one may have been logged.
    EXPECT_FALSE(log.contains(QtWarningMsg, QStringLiteral("did not release")));
}

// Follows one controller from its start to the user's own choices. The answers are held back and
// given one at a time, so each expectation shows which answer caused which call or signal.
TEST_F(MediaControllerTest, StartedEngineIsAskedInOrderAndTheFirstListsChooseDevicesOnce)
{
    Settings::instance()->setValue(QStringLiteral("mic"), QStringLiteral("mic-b"));
    // An empty stored id counts as no choice, which sends the speaker to the first entry of its
    // list.
    Settings::instance()->setValue(QStringLiteral("speaker"), QString());
    auto controller = start();
    // mid(1) skips tlv_init_platform. The rest is compared exactly, so a proxy or property call
    // slipping in between would fail here as well.
    EXPECT_EQ(engine->calls(QStringLiteral("tlv_")).mid(1),
              QStringList({QStringLiteral("tlv_get_version"), QStringLiteral("tlv_add_service_listener"),
                           QStringLiteral("tlv_get_video_capture_device_names"),
                           QStringLiteral("tlv_get_audio_capture_device_names"),
                           QStringLiteral("tlv_get_audio_output_device_names")}));
    QSignalSpy ready(controller.get(), &TolvioController::nowReady);
    QSignalSpy camera(controller.get(), &TolvioController::cameraAvailableChanged);
    QSignalSpy mics(controller.get(), &TolvioController::microphoneList);
    QSignalSpy speakers(controller.get(), &TolvioController::speakerList);
    QSignalSpy webcams(controller.get(), &TolvioController::webcamList);
    QSignalSpy version(controller.get(), &TolvioController::version);
    ASSERT_TRUE(engine->answerText(QStringLiteral("tlv_get_version"), QStringLiteral("3.1.4")));
    // The answer is given on this thread, yet the signal comes later from the event loop; an
    // emission inside answerText() would be missed by wait().
    ASSERT_TRUE(version.wait(5000));
    EXPECT_EQ(version.at(0).at(0).toString(), QStringLiteral("3.1.4"));

    // The stored microphone wins; a repeated id keeps the later label.
    engine->answerDevices(QStringLiteral("tlv_get_audio_capture_device_names"),
                          Devices{{QStringLiteral("mic-a"), QStringLiteral("A")},
                                  {QStringLiteral("mic-b"), QStringLiteral("B")},
                                  {QStringLiteral("mic-a"), QStringLiteral("A again")}});
    ASSERT_TRUE(mics.wait(5000));
    // The list is keyed by id, so the three entries answered become two.
    EXPECT_EQ(mics.at(0).at(0).value<DeviceList>(),
              (DeviceList{{QStringLiteral("mic-a"), QStringLiteral("A again")}, {QStringLiteral("mic-b"), QStringLiteral("B")}}));
    // Nothing stored: the first id in text order.
    engine->answerDevices(QStringLiteral("tlv_get_audio_output_device_names"),
                          Devices{{QStringLiteral("2"), QStringLiteral("two")},
                                  {QStringLiteral("9"), QStringLiteral("nine")},
                                  {QStringLiteral("10"), QStringLiteral("ten")}});
    ASSERT_TRUE(speakers.wait(5000));
    // Ids are compared as text, not as numbers: "10" sorts before "2" and "9", so it is chosen
    // although it was listed last. The order of the two calls follows the order in which the lists
    // were answered.
    EXPECT_EQ(engine->calls(QStringLiteral("tlv_set_")),
              QStringList({QStringLiteral("tlv_set_audio_capture_device mic-b"),
                           QStringLiteral("tlv_set_audio_output_device 10")}));
    // Microphones and speakers say nothing about the camera.
    EXPECT_EQ(camera.count(), 0);
    // The camera list is still unanswered at this point, so the controller is neither ready nor
    // aware of a camera.
    EXPECT_FALSE(controller->cameraAvailable());
    EXPECT_EQ(ready.count(), 0);

    // An empty camera list still makes the controller ready; a preview waits for a camera.
    engine->answerDevices(QStringLiteral("tlv_get_video_capture_device_names"), Devices());
    ASSERT_TRUE(webcams.wait(5000));
    EXPECT_EQ(ready.count(), 1);
    EXPECT_TRUE(controller->isReady());
    controller->refLocalVideo(true);
    // The first of the two queries belongs to the start. The second comes from refLocalVideo(),
    // which looks for a camera again instead of starting a preview without one.
    ASSERT_TRUE(waitForCalls(QStringLiteral("tlv_get_video_capture_device_names"), 2));
    EXPECT_TRUE(engine->calls(QStringLiteral("tlv_start_local_video")).isEmpty());
    engine->answerDevices(QStringLiteral("tlv_get_video_capture_device_names"),
                          Devices{{QStringLiteral("cam-1"), QStringLiteral("Camera")}});
    // The empty list did not use up the automatic choice: the first list that holds a camera both
    // selects it and lets the waiting preview start.
    ASSERT_TRUE(waitForCalls(QStringLiteral("tlv_start_local_video"), 1));
    EXPECT_EQ(engine->calls(QStringLiteral("tlv_set_video_capture_device")),
              QStringList(QStringLiteral("tlv_set_video_capture_device cam-1")));
    ASSERT_EQ(camera.count(), 1);
    EXPECT_TRUE(camera.at(0).at(0).toBool());
    // A second camera list does not announce readiness again.
    EXPECT_EQ(ready.count(), 1);
    // Answered as the engine answers every call; the controller frees the call's data then.
    ASSERT_TRUE(engine->answerText(QStringLiteral("tlv_start_local_video"), QStringLiteral("local-sink")));

    // Later lists are only reported; the user's own choice still goes through.
    controller->queryMicrophones();
    engine->answerDevices(QStringLiteral("tlv_get_audio_capture_device_names"),
                          Devices{{QStringLiteral("mic-c"), QStringLiteral("C")}});
    // mic-b, the chosen one, is missing from this list, and still mic-c is not put in its place.
    ASSERT_TRUE(mics.wait(5000));
    EXPECT_TRUE(engine->calls(QStringLiteral("tlv_set_audio_capture_device mic-c")).isEmpty());
    // An empty id deselects the camera, and cameraAvailable() turns false at once, without an
    // answer from the engine.
    controller->setWebcam(QString());
    EXPECT_FALSE(controller->cameraAvailable());
    controller->setSpeaker(QStringLiteral("9"));
    QSignalSpy speakerChanged(controller.get(), &TolvioController::speakerChanged);
    // Two of these calls are open, the start's choice of 10 and the user's 9, so both are answered
    // before the confirmation is awaited.
    engine->answer(QStringLiteral("tlv_set_audio_output_device"));
    engine->answer(QStringLiteral("tlv_set_audio_output_device"));
    ASSERT_TRUE(speakerChanged.wait(5000));
    // One change when cam-1 was chosen, and one when the empty id took it away.
    EXPECT_EQ(camera.count(), 2);
}

// Audio device ids are places in the engine's list, whose first entry follows the default.
TEST_F(MediaControllerTest, StoredAudioDeviceIsFoundByItsNameWhereverTheListPutsIt)
{
    // In storedName, nullptr and "" mean different things: nullptr leaves no name in the settings,
    // while "" is stored and goes with the entry that follows the default.
    struct Case {
        const char *what;
        QString storedId;
        const char *storedName;  // none: a place stored alone
        Devices speakers;
        QString expected;
    };
    const QString follow = QStringLiteral("0");
    const QString defaultName = QStringLiteral("Default");
    // In the first case the name wins over the place: "Two" is now at 1, and keeping id 2 would
    // have picked "Three". A stored name is not matched against entry 0, so a device really called
    // "Default" is found at 2. A place without a name counts devices from zero and leaves out
    // entry 0, so a stored 2 means the third device, id 3.
    const Case cases[] = {
        {"moved up after an earlier device went", "2", "Two",
         {{follow, defaultName}, {"1", "Two"}, {"2", "Three"}}, "1"},
        {"gone: the default", "2", "Two", {{follow, defaultName}, {"1", "One"}, {"2", "Three"}}, follow},
        {"a device called Default is not the default", "1", "Default",
         {{follow, defaultName}, {"1", "Speakers"}, {"2", defaultName}}, "2"},
        {"the default chosen, beside a device called Default", follow, "",
         {{follow, defaultName}, {"1", defaultName}}, follow},
        {"of two alike, the one still at its place", "2", "Headset",
         {{follow, defaultName}, {"1", "Headset"}, {"2", "Headset"}}, "2"},
        {"a place stored alone counts from the first device", "2", nullptr,
         {{follow, defaultName}, {"1", "One"}, {"2", "Two"}, {"3", "Three"}}, "3"},
    };
    Settings *settings = Settings::instance();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The name stored by the previous case has to go first; otherwise the last case, which
        // stores none, would still run with "Headset".
        QSettings().remove(QStringLiteral("speakerName"));
        settings->setSpeaker(c.storedId);
        if (c.storedName)
            settings->setValue(QStringLiteral("speakerName"), QString::fromUtf8(c.storedName));
        // Each case needs a controller of its own, started after the settings are written, since
        // the stored choice is applied to a controller's first list.
        auto controller = start();
        QSignalSpy speakers(controller.get(), &TolvioController::speakerList);
        ASSERT_TRUE(engine->answerDevices(QStringLiteral("tlv_get_audio_output_device_names"), c.speakers));
        ASSERT_TRUE(speakers.wait(5000));
        // Exactly one call is expected in every case, so falling back to the default is also told
        // to the engine, as id 0.
        EXPECT_EQ(engine->calls(QStringLiteral("tlv_set_audio_output_device")),
                  QStringList(QStringLiteral("tlv_set_audio_output_device ") + c.expected));
    }
}

// The engine's device-change event brings new lists: a device chosen by name is followed, and
// one chosen before names were stored is left where the engine keeps it. While the chosen device
// is away nothing else is chosen: the engine keeps it and plays the default meanwhile.
TEST_F(MediaControllerTest, ChangedListsFollowTheDeviceChosenByName)
{
    const QString microphones = QStringLiteral("tlv_get_audio_capture_device_names");
    const QString chosen = QStringLiteral("tlv_set_audio_capture_device");
    // The three lists move the headset: it is at 2, then missing, then at 3 because a Bluetooth
    // device has taken place 1 and pushed the others down.
    const Devices withHeadset{{"0", "Default"}, {"1", "Built-in"}, {"2", "Headset"}};
    const Devices withoutHeadset{{"0", "Default"}, {"1", "Built-in"}};
    const Devices headsetBack{{"0", "Default"}, {"1", "Bluetooth"}, {"2", "Built-in"}, {"3", "Headset"}};
    Settings *settings = Settings::instance();
    settings->setMic(QStringLiteral("2"));
    settings->setValue(QStringLiteral("micName"), QStringLiteral("Headset"));
    auto controller = start();
    QSignalSpy mics(controller.get(), &TolvioController::microphoneList);
    // Asks for a list and answers it, in place of the engine's event. The count is taken
    // beforehand because the signal may already arrive during answerDevices(), and wait() would
    // not see that one.
    const auto listed = [&](const Devices &devices) {
        const int before = mics.count();
        controller->queryMicrophones();
        return engine->answerDevices(microphones, devices) && (mics.count() > before || mics.wait(5000));
    };
    // The first list answers the query made at the start, so it does not go through listed(),
    // which would ask once more.
    ASSERT_TRUE(engine->answerDevices(microphones, withHeadset));
    ASSERT_TRUE(mics.wait(5000));
    ASSERT_TRUE(listed(withHeadset));
    EXPECT_EQ(engine->calls(chosen), QStringList(chosen + QStringLiteral(" 2"))) << "an unchanged list sets nothing";
    ASSERT_TRUE(listed(withoutHeadset));
    EXPECT_EQ(engine->calls(chosen), QStringList(chosen + QStringLiteral(" 2"))) << "away, it stays chosen";
    ASSERT_TRUE(listed(headsetBack));
    // The name is looked up again in the new list. Staying at id 2 would have switched to
    // "Built-in", which now has that place.
    EXPECT_EQ(engine->calls(chosen), QStringList({chosen + QStringLiteral(" 2"), chosen + QStringLiteral(" 3")}));
    // Following the device changes what the engine is told, not what is stored: the engine got 3
    // while the settings keep 2 and the name.
    EXPECT_EQ(settings->mic(), QStringLiteral("2")) << "the stored choice is the user's";
    EXPECT_EQ(settings->value(QStringLiteral("micName")).toString(), QStringLiteral("Headset"));

    QSettings().remove(QStringLiteral("micName"));
    ASSERT_TRUE(listed(withHeadset));
    // The headset is back at 2 while the engine was last told 3, but without a stored name there
    // is nothing to follow, so no third call is made.
    EXPECT_EQ(engine->calls(chosen).size(), 2);
}

TEST_F(MediaControllerTest, ProxySettingsBecomeTheEnginesProxyExactlyAsNamed)
{
    struct Case {
        const char *type;
        // nullptr stands for no proxy call at all.
        const char *expected;
    };
    // The type is compared with case: "Http" sets a proxy, which the engine knows as "https",
    // while "http" matches nothing and is treated like "None".
    const Case cases[] = {
        {"Http", "tlv_set_proxy_server https web-proxy 3128"},
        {"Socks5", "tlv_set_proxy_server socks socks-proxy 1081"},
        {"http", nullptr},
        {"None", nullptr},
    };
    Settings *settings = Settings::instance();
    // Both hosts and ports stay stored in all four cases, so proxyType alone decides which pair is
    // used, if any.
    settings->setValue(QStringLiteral("httpHostname"), QStringLiteral("web-proxy"));
    settings->setValue(QStringLiteral("httpPort"), 3128);
    settings->setValue(QStringLiteral("socks5Hostname"), QStringLiteral("socks-proxy"));
    settings->setValue(QStringLiteral("socks5Port"), 1081);
    for (const Case &c : cases) {
        settings->setValue(QStringLiteral("proxyType"), QString::fromLatin1(c.type));
        // The proxy is handed over while the engine starts, hence a new controller for each type.
        auto controller = start();
        const QStringList expected = c.expected ? QStringList(QString::fromLatin1(c.expected)) : QStringList();
        EXPECT_EQ(engine->calls(QStringLiteral("tlv_set_proxy_server")), expected) << c.type;
    }
}

// The engine's HTTPS and media links trust the client's extra authority, named once the
// engine has started; without one the engine keeps to the system's authorities.
TEST_F(MediaControllerTest, ExtraAuthorityBecomesTheEnginesCaBundle)
{
    // The variable belongs to the whole test process, so its value is kept and put back at the
    // end. The checks in between are EXPECTs, which do not leave the function before that happens.
    const QByteArray before = qgetenv("ZINDLE_EXTRA_CA");
    qputenv("ZINDLE_EXTRA_CA", "/srv/local-services/ca.pem");
    {
        auto controller = start();
        // The recorded text is the property's name followed by the path, passed on exactly as the
        // variable holds it.
        EXPECT_EQ(engine->calls(QStringLiteral("tlv_set_property")),
                  QStringList(QStringLiteral("tlv_set_property global.service.caBundlePath /srv/local-services/ca.pem")));
    }
    qunsetenv("ZINDLE_EXTRA_CA");
    {
        // The variable is read at each start, so a controller started after it was removed makes
        // no property call.
        auto controller = start();
        EXPECT_EQ(engine->calls(QStringLiteral("tlv_set_property")), QStringList());
    }
    // The variable is already unset here, so there is something to do only if it had a value.
    // qgetenv() gives an empty result for an unset variable and for an empty one.
    if (!before.isEmpty())
        qputenv("ZINDLE_EXTRA_CA", before);
}

// The preview counts references. Every refLocalVideo() here makes its own start call and gets its
// own started signal, but the engine is told to stop once, when the count falls to zero.
TEST_F(MediaControllerTest, PreviewStopsWithItsLastReferenceAndRetriesOnceWithoutACamera)
{
    auto controller = start();
    ASSERT_TRUE(previewReady(*controller));
    QSignalSpy started(controller.get(), &TolvioController::localVideoStarted);
    QSignalSpy stopped(controller.get(), &TolvioController::localVideoStopped);

    controller->refLocalVideo(true);
    controller->refLocalVideo(true);
    // Two references made two start calls, and the same sink is answered to both.
    ASSERT_TRUE(engine->answerText(QStringLiteral("tlv_start_local_video"), QStringLiteral("local-sink")));
    ASSERT_TRUE(engine->answerText(QStringLiteral("tlv_start_local_video"), QStringLiteral("local-sink")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() == 2; }, 5000));
    controller->derefLocalVideo(QStringLiteral("local-sink"));
    // One of the two references is left, so the engine must not hear of this deref.
    EXPECT_TRUE(engine->calls(QStringLiteral("tlv_stop_local_video")).isEmpty());
    controller->derefLocalVideo(QStringLiteral("local-sink"));
    ASSERT_TRUE(engine->answer(QStringLiteral("tlv_stop_local_video")));
    ASSERT_TRUE(stopped.wait(5000));
    {
        // A log of its own for the one deref too many: it brings a warning and, as the count below
        // shows, no second stop call.
        MessageLog log;
        controller->derefLocalVideo(QStringLiteral("local-sink"));
        EXPECT_TRUE(log.contains(QtWarningMsg, QStringLiteral("got wrong sync id")));
    }
    EXPECT_EQ(engine->calls(QStringLiteral("tlv_stop_local_video")).size(), 1);

    // Without a camera (4001) a start is tried once more; any other failure is not.
    engine->forgetCalls();
    controller->refLocalVideo(true);
    ASSERT_TRUE(engine->answerText(QStringLiteral("tlv_start_local_video"), QString(), 4001, QStringLiteral("no camera")));
    // The second call is the controller's own retry after the 10 ms delay; no new reference was
    // taken.
    ASSERT_TRUE(waitForCalls(QStringLiteral("tlv_start_local_video"), 2));
    ASSERT_TRUE(engine->answerText(QStringLiteral("tlv_start_local_video"), QString(), 4001, QStringLiteral("no camera")));
    controller->refLocalVideo(true);
    ASSERT_TRUE(waitForCalls(QStringLiteral("tlv_start_local_video"), 3));
    ASSERT_TRUE(engine->answerText(QStringLiteral("tlv_start_local_video"), QString(), 4002, QStringLiteral("busy")));
    QTest::qWait(200);
    // The three calls are the first start, its single retry and the start of the new reference. A
    // second retry after 4001, or any retry after 4002, would have shown up during the 200 ms
    // pause.
    EXPECT_EQ(engine->calls(QStringLiteral("tlv_start_local_video")).size(), 3);
    EXPECT_EQ(started.count(), 2);
}

// A reference dropped before its start was answered (its holder has no sink yet) leaves the
// camera to the references still held: alone, the camera its start brings is stopped again.
TEST_F(MediaControllerTest, PreviewWhoseReferenceWentBeforeItStartedRunsOnlyForTheOthers)
{
    const QString startRequest = QStringLiteral("tlv_start_local_video");
    const QString stopRequest = QStringLiteral("tlv_stop_local_video");
    const QString sink = QStringLiteral("local-sink");
    auto controller = start();
    ASSERT_TRUE(previewReady(*controller));
    QSignalSpy started(controller.get(), &TolvioController::localVideoStarted);

    // Alone: stopped once started, and nobody is told of it.
    controller->refLocalVideo(true);
    // The holder learns its sink from the started signal, so before that it can drop its reference
    // only with an empty id.
    controller->derefLocalVideo(QString());
    ASSERT_TRUE(engine->answerText(startRequest, sink));
    // The start call cannot be taken back once made, so the controller waits for its answer and
    // then stops the camera that no one holds any more.
    ASSERT_TRUE(waitForCalls(stopRequest, 1));
    ASSERT_TRUE(engine->answer(stopRequest));
    EXPECT_EQ(started.count(), 0);

    // Taken again before either start was answered: one reference, which the last deref ends.
    engine->forgetCalls();
    controller->refLocalVideo(true);
    controller->derefLocalVideo(QString());
    controller->refLocalVideo(true);
    // Both starts get their answer although one reference is already gone. Two answers must lead
    // to one started signal, for the reference that remains.
    ASSERT_TRUE(engine->answerText(startRequest, sink));
    ASSERT_TRUE(engine->answerText(startRequest, sink));
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() == 1; }, 5000));
    // Gives a wrong second signal, or a stop call, time to appear before the checks.
    QTest::qWait(100);
    EXPECT_EQ(started.count(), 1);
    EXPECT_TRUE(engine->calls(stopRequest).isEmpty());

    // Another holds the running camera: it keeps running for that one.
    controller->refLocalVideo(true);
    controller->derefLocalVideo(QString());
    ASSERT_TRUE(engine->answerText(startRequest, sink));
    QTest::qWait(100);
    EXPECT_TRUE(engine->calls(stopRequest).isEmpty());
    // Ends that older reference, the last one, and so brings the stop.
    controller->derefLocalVideo(sink);
    ASSERT_TRUE(waitForCalls(stopRequest, 1));
    ASSERT_TRUE(engine->answer(stopRequest));

    // Refused for want of a camera, then dropped: the start is not tried again.
    engine->forgetCalls();
    controller->refLocalVideo(true);
    ASSERT_TRUE(engine->answerText(startRequest, QString(), 4001, QStringLiteral("no camera")));
    // Nothing turns the event loop between the refusal and this line, so the reference is gone
    // before the 10 ms retry is due.
    controller->derefLocalVideo(QString());
    // Much longer than the retry delay, so a retry still pending would be seen as a second start
    // call.
    QTest::qWait(200);
    EXPECT_EQ(engine->calls(startRequest).size(), 1);
    // Still the single signal from the second part: neither the dropped reference nor the refused
    // start was reported as started.
    EXPECT_EQ(started.count(), 1);
}

// The real library. The engine answers on its own threads and opens devices, so waits are long.
constexpr int kEngineWaitMs = 30000;

// Runs the same controller on the real engine. The recorder stays in between and hands the calls
// on, so a test can compare what the controller asked for with what the engine itself says it
// holds.
class RealEngineControllerTest : public MediaControllerTest
{
protected:
    // Two of each, so that a stored choice can differ from the first.
    static std::unique_ptr<tlv::test::PulseAudioDaemon> startSoundServer()
    {
        auto daemon = std::make_unique<tlv::test::PulseAudioDaemon>(std::vector<std::string>{
            "module-null-sink sink_name=speaker-a", "module-null-sink sink_name=speaker-b",
            "module-null-source source_name=mic-a", "module-null-source source_name=mic-b"});
        // A function that returns a value cannot use ASSERT, so a server that does not come up is
        // noted with its exit report and the daemon is returned all the same.
        EXPECT_TRUE(daemon->waitUntilListening()) << daemon->exitReport();
        return daemon;
    }

    // A started controller whose first lists are in, seen by the spies.
    struct Started {
        std::unique_ptr<TolvioController> controller;
        std::unique_ptr<QSignalSpy> ready, version, webcams, mics, speakers;

        // Needs a spy that has seen at least one list, because constLast() may not be called on an
        // empty one.
        DeviceList last(const QSignalSpy &spy) const { return spy.constLast().at(0).value<DeviceList>(); }
    };

    // The spies are connected after the engine has started. They still see the first signals,
    // because the controller reports from the event loop, which does not turn before the wait
    // below.
    Started startReal()
    {
        Started started;
        started.controller = start(std::make_unique<NativeTolvioEngine>());
        TolvioController *controller = started.controller.get();
        started.ready = std::make_unique<QSignalSpy>(controller, &TolvioController::nowReady);
        started.version = std::make_unique<QSignalSpy>(controller, &TolvioController::version);
        started.webcams = std::make_unique<QSignalSpy>(controller, &TolvioController::webcamList);
        started.mics = std::make_unique<QSignalSpy>(controller, &TolvioController::microphoneList);
        started.speakers = std::make_unique<QSignalSpy>(controller, &TolvioController::speakerList);
        // The camera list is not waited for by itself: nowReady comes with it. A timeout is noted
        // as a failure, but the caller still gets the controller.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return started.ready->count() == 1 && started.version->count() == 1 && started.mics->count() == 1
                       && started.speakers->count() == 1;
            },
            kEngineWaitMs));
        return started;
    }

    // The device the engine itself holds as chosen, asked past the controller.
    static QString chosenByEngine(const TolvioController &controller,
                                  void (*chosen)(TLVTextResultCallback, TLVPlatformHandle, void *))
    {
        // m_platformHandle cannot be read from outside TolvioInterface, so a small subclass
        // receives the handle from the controller and gives it out.
        struct HandleReceiver : TolvioInterface {
            TLVPlatformHandle handle() const { return m_platformHandle; }
        } receiver;
        controller.providePlatformHandle(&receiver);
        std::promise<QString> answer;
        // The engine takes a plain function pointer, so the lambda captures nothing and reaches
        // the promise through the opaque pointer. An error becomes text such as "error 5", which
        // makes a failed comparison say what went wrong.
        chosen(
            [](void *opaque, const TLVError *error, const TLVString *text) {
                static_cast<std::promise<QString> *>(opaque)->set_value(
                    tlv_no_error(error) ? fromTlvString(*text) : QStringLiteral("error %1").arg(error->code));
            },
            receiver.handle(), &answer);
        auto future = answer.get_future();
        // This blocks the thread without turning the event loop, which works because the engine
        // answers on its own threads. Running out of time gives a text that matches no device id.
        if (future.wait_for(std::chrono::milliseconds(kEngineWaitMs)) != std::future_status::ready)
            return QStringLiteral("no answer");
        return future.get();
    }
};

TEST_F(RealEngineControllerTest, StartedEngineTellsItsVersionAndDevicesAndIsReadyOnce)
{
    // With no camera stored, the first one listed is chosen.
    Settings::instance()->setValue(QStringLiteral("webcam"), QString());
    for (const bool withSoundServer : {false, true}) {
        SCOPED_TRACE(withSoundServer ? "with a sound server" : "without a sound server");
        // An empty directory for the run without sound: PULSE_SERVER names a socket in it that
        // does not exist, which also keeps the engine away from a sound server of the machine
        // itself.
        QTemporaryDir nowhere;
        std::unique_ptr<tlv::test::PulseAudioDaemon> soundServer;
        if (withSoundServer)
            soundServer = startSoundServer();
        else
            qputenv("PULSE_SERVER", "unix:" + nowhere.filePath(QStringLiteral("none")).toUtf8());
        MessageLog log;
        Started started = startReal();
        ASSERT_EQ(started.ready->count(), 1);
        EXPECT_EQ(started.version->at(0).at(0).toString(), QStringLiteral("3.0.2.10"));
        EXPECT_TRUE(log.contains(QtDebugMsg, QStringLiteral("service is listening")));
        EXPECT_TRUE(started.controller->isReady());

        const DeviceList cameras = started.last(*started.webcams);
        ASSERT_EQ(cameras.size(), 1);
        EXPECT_EQ(cameras.first(), QStringLiteral("Synthetic camera"));
        EXPECT_EQ(engine->calls(QStringLiteral("tlv_set_video_capture_device")),
                  QStringList(QStringLiteral("tlv_set_video_capture_device ") + cameras.firstKey()));
        EXPECT_TRUE(started.controller->cameraAvailable());
        // The recorded call shows what was asked; this shows that the engine took the choice over.
        EXPECT_EQ(chosenByEngine(*started.controller, &tlv_get_video_capture_device), cameras.firstKey());
        // Without a sound server there is nothing to choose, and the controller is ready all the same.
        const DeviceList mics = started.last(*started.mics);
        const DeviceList speakers = started.last(*started.speakers);
        // Both sides are booleans: with the server at least two entries are expected, without it
        // fewer than two.
        EXPECT_EQ(mics.size() >= 2, withSoundServer) << mics.size();
        EXPECT_EQ(speakers.size() >= 2, withSoundServer) << speakers.size();
        // One microphone and one speaker call with the server, none without it, since an empty
        // list offers nothing to set.
        EXPECT_EQ(engine->calls(QStringLiteral("tlv_set_audio_")).size(), withSoundServer ? 2 : 0);

        // A later camera list is only reported.
        started.controller->queryWebcams();
        ASSERT_TRUE(QTest::qWaitFor([&] { return started.webcams->count() == 2; }, kEngineWaitMs));
        EXPECT_EQ(started.ready->count(), 1);
        EXPECT_EQ(engine->calls(QStringLiteral("tlv_set_video_capture_device")).size(), 1);
        // The controller and its engine go before the variable they were started under is removed,
        // and before the next round sets up its own surroundings.
        started.controller.reset();
        qunsetenv("PULSE_SERVER");
    }
}

// A first controller is started just to learn the ids the engine gives these devices; the cases
// are then built from them against the same sound server.
TEST_F(RealEngineControllerTest, StoredDeviceIsChosenWhenListedElseTheFirstOfTheRealList)
{
    const auto soundServer = startSoundServer();
    DeviceList mics;
    DeviceList speakers;
    {
        Started started = startReal();
        mics = started.last(*started.mics);
        speakers = started.last(*started.speakers);
    }
    // With fewer than two entries the last would also be the first, and a stored choice could not
    // be told from the fallback.
    ASSERT_GE(mics.size(), 2);
    ASSERT_GE(speakers.size(), 2);
    struct Case {
        QString storedMic, storedSpeaker, expectedMic, expectedSpeaker;
    };
    // A place stored alone counts the devices without the entry that follows the default.
    const auto storedPlace = [](const QString &id) { return QString::number(id.toInt() - 1); };
    const Case cases[] = {
        {storedPlace(mics.lastKey()), storedPlace(speakers.lastKey()), mics.lastKey(), speakers.lastKey()},
        {QStringLiteral("no-such-mic"), QString(), mics.firstKey(), speakers.firstKey()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(("stored " + c.storedMic + " and " + c.storedSpeaker).toStdString());
        Settings::instance()->setValue(QStringLiteral("mic"), c.storedMic);
        Settings::instance()->setValue(QStringLiteral("speaker"), c.storedSpeaker);
        Started started = startReal();
        EXPECT_EQ(engine->calls(QStringLiteral("tlv_set_audio_")),
                  QStringList({QStringLiteral("tlv_set_audio_capture_device ") + c.expectedMic,
                               QStringLiteral("tlv_set_audio_output_device ") + c.expectedSpeaker}));
        EXPECT_EQ(chosenByEngine(*started.controller, &tlv_get_audio_capture_device), c.expectedMic);
        EXPECT_EQ(chosenByEngine(*started.controller, &tlv_get_audio_output_device), c.expectedSpeaker);

        // The user's own speaker choice reaches the engine and is confirmed.
        const QString other = c.expectedSpeaker == speakers.firstKey() ? speakers.lastKey() : speakers.firstKey();
        // Connected before setSpeaker(), so that the confirmation cannot slip past the spy.
        QSignalSpy speakerChanged(started.controller.get(), &TolvioController::speakerChanged);
        started.controller->setSpeaker(other);
        ASSERT_TRUE(speakerChanged.wait(kEngineWaitMs));
        EXPECT_EQ(chosenByEngine(*started.controller, &tlv_get_audio_output_device), other);
    }
}

// Speakers and microphones of a sound server of the test's own, added and removed as a headset
// is plugged in and out.
class RealEngineAudioDevicesTest : public RealEngineControllerTest
{
protected:
    // What differs between speakers and microphones, so that one test body serves both: the sound
    // server's module and its arguments, the settings key and the engine's getter for the chosen
    // device. The argument texts end in "=" because the device's name is appended directly.
    struct Kind {
        const char *module;
        const char *nameArgument;
        const char *descriptionArgument;
        const char *choiceKey;
        void (*chosen)(TLVTextResultCallback, TLVPlatformHandle, void *);
    };

    // Runs the tool to its end and returns what it printed without the line break; for load-module
    // that is the index unplug() needs. A failed run is noted and the caller goes on with whatever
    // was printed.
    static QString pactl(const QStringList &arguments)
    {
        QProcess program;
        program.start(QStringLiteral("pactl"), arguments);
        EXPECT_TRUE(program.waitForFinished(kEngineWaitMs)) << arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        return QString::fromUtf8(program.readAllStandardOutput()).trimmed();
    }

    // The module's index, to remove the device again.
    static QString plugIn(const Kind &kind, const QString &name)
    {
        // For a speaker "Two" the arguments are module-null-sink, sink_name=two and
        // sink_properties=device.description=Two. The description is the name under which the
        // controller finds the device again.
        return pactl({QStringLiteral("load-module"), QString::fromLatin1(kind.module),
                      QString::fromLatin1(kind.nameArgument) + name.toLower(),
                      QString::fromLatin1(kind.descriptionArgument) + name});
    }

    static void unplug(const QString &module) { pactl({QStringLiteral("unload-module"), module}); }

    const std::vector<Kind> kinds{
        {"module-null-sink", "sink_name=", "sink_properties=device.description=", "speaker", &tlv_get_audio_output_device},
        {"module-null-source", "source_name=", "description=", "mic", &tlv_get_audio_capture_device},
    };
};

TEST_F(RealEngineAudioDevicesTest, DeviceChosenByNameIsFoundAfterAnEarlierOneWentAwayAndWhenItComesBack)
{
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.module);
        // A new server without devices for each kind, so the places counted below depend on
        // nothing but the devices plugged in here.
        tlv::test::PulseAudioDaemon soundServer{std::vector<std::string>()};
        ASSERT_TRUE(soundServer.waitUntilListening()) << soundServer.exitReport();
        // The indexes of One and Two are kept because both are unplugged later; Three stays until
        // the server goes.
        const QString one = plugIn(kind, QStringLiteral("One"));
        const QString two = plugIn(kind, QStringLiteral("Two"));
        plugIn(kind, QStringLiteral("Three"));
        // Chosen as "Default", "One", "Two", "Three" were listed.
        storeAudioDeviceChoice(*Settings::instance(), QLatin1String(kind.choiceKey),
                               {QStringLiteral("2"), QStringLiteral("Two"), 0});
        // Removed before the controller starts, so its first list is already Default, Two, Three.
        // The stored place 2 now belongs to Three, and the name must lead to 1.
        unplug(one);

        Started started = startReal();
        const TolvioController &controller = *started.controller;
        EXPECT_EQ(chosenByEngine(controller, kind.chosen), QStringLiteral("1")) << "Two is second now, after Default";

        unplug(two);
        // No query is made here: the engine's own change event has to bring the new list. qWaitFor
        // turns the event loop between the questions to the engine, so the controller can act on
        // it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return chosenByEngine(controller, kind.chosen) == QStringLiteral("0"); },
                                    kEngineWaitMs))
            << "while it is away, the default plays";
        plugIn(kind, QStringLiteral("Two"));
        // The list is now Default, Three, Two, so the device has come back at 2 and not at the
        // place 1 it had before it was unplugged.
        EXPECT_TRUE(QTest::qWaitFor([&] { return chosenByEngine(controller, kind.chosen) == QStringLiteral("2"); },
                                    kEngineWaitMs))
            << "back, at the end of the list";
    }
}

TEST_F(RealEngineControllerTest, PreviewOfTheRealCameraStopsWithItsLastReference)
{
    Started started = startReal();
    TolvioController &controller = *started.controller;
    ASSERT_TRUE(controller.isReady());
    QSignalSpy previews(&controller, &TolvioController::localVideoStarted);
    QSignalSpy stopped(&controller, &TolvioController::localVideoStopped);

    controller.refLocalVideo(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return previews.count() == 1; }, kEngineWaitMs));
    // Taken once the camera is running, so this reference joins the running preview: it gets a
    // started signal of its own, with the same sink.
    controller.refLocalVideo(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return previews.count() == 2; }, kEngineWaitMs));
    const QString sink = previews.at(0).at(0).toString();
    EXPECT_FALSE(sink.isEmpty());
    EXPECT_EQ(previews.at(1).at(0).toString(), sink);

    controller.derefLocalVideo(sink);
    EXPECT_TRUE(engine->calls(QStringLiteral("tlv_stop_local_video")).isEmpty());
    controller.derefLocalVideo(sink);
    // Waits for the engine to confirm the stop, so that the new preview below starts on a camera
    // that has been released.
    ASSERT_TRUE(stopped.wait(kEngineWaitMs));
    EXPECT_EQ(engine->calls(QStringLiteral("tlv_stop_local_video")).size(), 1);
    // The camera is free again: a new preview starts.
    controller.refLocalVideo(true);
    // This last reference is not dropped, so the controller is destroyed while the preview is
    // running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return previews.count() == 3; }, kEngineWaitMs));
}

} // namespace
