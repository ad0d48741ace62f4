// The media controller's own duties: starting the engine, the device choice, the proxy and the
// local preview's references, seen at its engine boundary; and a start the real library refuses.
#include "tests/zindle/support/MessageLog.h"
#include "tests/zindle/support/SessionFixture.h"
#include "tests/zindle/tolvio/RecordingEngine.h"
#include "zindle/common/NativeTolvioEngine.h"
#include "zindle/common/Settings.h"
#include "zindle/common/TolvioController.h"

#include <QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

using Devices = QList<QPair<QString, QString>>;

class MediaControllerTest : public ::testing::Test
{
protected:
    std::unique_ptr<TolvioController> start()
    {
        engine = new RecordingEngine;
        return std::make_unique<TolvioController>(std::unique_ptr<TolvioEngine>(engine));
    }

    bool waitForCalls(const QString &prefix, int count)
    {
        return QTest::qWaitFor([&] { return engine->calls(prefix).size() == count; }, 5000);
    }

    SessionEnvironment environment;
    RecordingEngine *engine = nullptr;
};

// After a refused start the controller never hands the engine a null handle, whatever it is asked.
TEST_F(MediaControllerTest, RefusedStartOfTheRealLibraryMakesNoFurtherEngineCall)
{
    Settings::instance()->setValue(QStringLiteral("mediaResolverHost"), QStringLiteral("localhost:4711"));
    MessageLog log;
    {
        auto *recorder = new RecordingEngine(std::make_unique<NativeTolvioEngine>());
        TolvioController controller{std::unique_ptr<TolvioEngine>(recorder)};
        if (recorder->calls().size() > 1)
            GTEST_SKIP() << "the engine library started; this test needs a start it refuses";
        EXPECT_TRUE(log.contains(QtWarningMsg, QStringLiteral("Failed to initialize the Stratel platform")));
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
        controller.derefLocalVideo(QStringLiteral("sink"));
        controller.publish(QStringLiteral("scope"), TolvioController::MicStream);
        controller.unpublish(QStringLiteral("scope"), TolvioController::MicStream);
        controller.publishScreen(QStringLiteral("scope"), QStringLiteral("window"));
        controller.queryScreens(300);
        controller.startSpeechSignals(QStringLiteral("scope"));
        controller.stopSpeechSignals(QStringLiteral("scope"));
        controller.disconnectCall(QStringLiteral("scope"), QString());
        ASSERT_TRUE(version.wait(5000));
        EXPECT_EQ(version.at(0).at(0).toString(), QString());
        EXPECT_EQ(recorder->calls().size(), 1) << recorder->calls().join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(controller.isReady());
    }
    // Nor is the null handle released.
    EXPECT_FALSE(log.contains(QtDebugMsg, QStringLiteral("platform released")));
    EXPECT_FALSE(log.contains(QtWarningMsg, QStringLiteral("did not release")));
}

TEST_F(MediaControllerTest, StartedEngineIsAskedInOrderAndTheFirstListsChooseDevicesOnce)
{
    Settings::instance()->setValue(QStringLiteral("mic"), QStringLiteral("mic-b"));
    Settings::instance()->setValue(QStringLiteral("speaker"), QString());
    auto controller = start();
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
    ASSERT_TRUE(version.wait(5000));
    EXPECT_EQ(version.at(0).at(0).toString(), QStringLiteral("3.1.4"));

    // The stored microphone wins; a repeated id keeps the later label.
    engine->answerDevices(QStringLiteral("tlv_get_audio_capture_device_names"),
                          Devices{{QStringLiteral("mic-a"), QStringLiteral("A")},
                                  {QStringLiteral("mic-b"), QStringLiteral("B")},
                                  {QStringLiteral("mic-a"), QStringLiteral("A again")}});
    ASSERT_TRUE(mics.wait(5000));
    EXPECT_EQ(mics.at(0).at(0).value<DeviceList>(),
              (DeviceList{{QStringLiteral("mic-a"), QStringLiteral("A again")}, {QStringLiteral("mic-b"), QStringLiteral("B")}}));
    // Nothing stored: the first id in text order.
    engine->answerDevices(QStringLiteral("tlv_get_audio_output_device_names"),
                          Devices{{QStringLiteral("2"), QStringLiteral("two")},
                                  {QStringLiteral("9"), QStringLiteral("nine")},
                                  {QStringLiteral("10"), QStringLiteral("ten")}});
    ASSERT_TRUE(speakers.wait(5000));
    EXPECT_EQ(engine->calls(QStringLiteral("tlv_set_")),
              QStringList({QStringLiteral("tlv_set_audio_capture_device mic-b"),
                           QStringLiteral("tlv_set_audio_output_device 10")}));
    // Microphones and speakers say nothing about the camera.
    EXPECT_EQ(camera.count(), 0);
    EXPECT_FALSE(controller->cameraAvailable());
    EXPECT_EQ(ready.count(), 0);

    // An empty camera list still makes the controller ready; a preview waits for a camera.
    engine->answerDevices(QStringLiteral("tlv_get_video_capture_device_names"), Devices());
    ASSERT_TRUE(webcams.wait(5000));
    EXPECT_EQ(ready.count(), 1);
    EXPECT_TRUE(controller->isReady());
    controller->refLocalVideo(true);
    ASSERT_TRUE(waitForCalls(QStringLiteral("tlv_get_video_capture_device_names"), 2));
    EXPECT_TRUE(engine->calls(QStringLiteral("tlv_start_local_video")).isEmpty());
    engine->answerDevices(QStringLiteral("tlv_get_video_capture_device_names"),
                          Devices{{QStringLiteral("cam-1"), QStringLiteral("Camera")}});
    ASSERT_TRUE(waitForCalls(QStringLiteral("tlv_start_local_video"), 1));
    EXPECT_EQ(engine->calls(QStringLiteral("tlv_set_video_capture_device")),
              QStringList(QStringLiteral("tlv_set_video_capture_device cam-1")));
    ASSERT_EQ(camera.count(), 1);
    EXPECT_TRUE(camera.at(0).at(0).toBool());
    EXPECT_EQ(ready.count(), 1);

    // Later lists are only reported; the user's own choice still goes through.
    controller->queryMicrophones();
    engine->answerDevices(QStringLiteral("tlv_get_audio_capture_device_names"),
                          Devices{{QStringLiteral("mic-c"), QStringLiteral("C")}});
    ASSERT_TRUE(mics.wait(5000));
    EXPECT_TRUE(engine->calls(QStringLiteral("tlv_set_audio_capture_device mic-c")).isEmpty());
    controller->setWebcam(QString());
    EXPECT_FALSE(controller->cameraAvailable());
    controller->setSpeaker(QStringLiteral("9"));
    QSignalSpy speakerChanged(controller.get(), &TolvioController::speakerChanged);
    engine->answer(QStringLiteral("tlv_set_audio_output_device"));
    engine->answer(QStringLiteral("tlv_set_audio_output_device"));
    ASSERT_TRUE(speakerChanged.wait(5000));
    EXPECT_EQ(camera.count(), 2);
}

TEST_F(MediaControllerTest, ProxySettingsBecomeTheEnginesProxyExactlyAsNamed)
{
    struct Case {
        const char *type;
        const char *expected;
    };
    const Case cases[] = {
        {"Http", "tlv_set_proxy_server https web-proxy 3128"},
        {"Socks5", "tlv_set_proxy_server socks socks-proxy 1081"},
        {"http", nullptr},
        {"None", nullptr},
    };
    Settings *settings = Settings::instance();
    settings->setValue(QStringLiteral("httpHostname"), QStringLiteral("web-proxy"));
    settings->setValue(QStringLiteral("httpPort"), 3128);
    settings->setValue(QStringLiteral("socks5Hostname"), QStringLiteral("socks-proxy"));
    settings->setValue(QStringLiteral("socks5Port"), 1081);
    for (const Case &c : cases) {
        settings->setValue(QStringLiteral("proxyType"), QString::fromLatin1(c.type));
        auto controller = start();
        const QStringList expected = c.expected ? QStringList(QString::fromLatin1(c.expected)) : QStringList();
        EXPECT_EQ(engine->calls(QStringLiteral("tlv_set_proxy_server")), expected) << c.type;
    }
}

TEST_F(MediaControllerTest, PreviewStopsWithItsLastReferenceAndRetriesOnceWithoutACamera)
{
    auto controller = start();
    controller->setPreviewRetryDelay(std::chrono::milliseconds(10));
    engine->answerDevices(QStringLiteral("tlv_get_video_capture_device_names"),
                          Devices{{QStringLiteral("cam-1"), QStringLiteral("Camera")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isReady(); }, 5000));
    QSignalSpy started(controller.get(), &TolvioController::localVideoStarted);
    QSignalSpy stopped(controller.get(), &TolvioController::localVideoStopped);

    controller->refLocalVideo(true);
    controller->refLocalVideo(true);
    ASSERT_TRUE(engine->answerText(QStringLiteral("tlv_start_local_video"), QStringLiteral("local-sink")));
    ASSERT_TRUE(engine->answerText(QStringLiteral("tlv_start_local_video"), QStringLiteral("local-sink")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() == 2; }, 5000));
    controller->derefLocalVideo(QStringLiteral("local-sink"));
    EXPECT_TRUE(engine->calls(QStringLiteral("tlv_stop_local_video")).isEmpty());
    controller->derefLocalVideo(QStringLiteral("local-sink"));
    ASSERT_TRUE(engine->answer(QStringLiteral("tlv_stop_local_video")));
    ASSERT_TRUE(stopped.wait(5000));
    {
        MessageLog log;
        controller->derefLocalVideo(QStringLiteral("local-sink"));
        EXPECT_TRUE(log.contains(QtWarningMsg, QStringLiteral("got wrong sync id")));
    }
    EXPECT_EQ(engine->calls(QStringLiteral("tlv_stop_local_video")).size(), 1);

    // Without a camera (4001) a start is tried once more; any other failure is not.
    engine->forgetCalls();
    controller->refLocalVideo(true);
    ASSERT_TRUE(engine->answerText(QStringLiteral("tlv_start_local_video"), QString(), 4001, QStringLiteral("no camera")));
    ASSERT_TRUE(waitForCalls(QStringLiteral("tlv_start_local_video"), 2));
    ASSERT_TRUE(engine->answerText(QStringLiteral("tlv_start_local_video"), QString(), 4001, QStringLiteral("no camera")));
    controller->refLocalVideo(true);
    ASSERT_TRUE(waitForCalls(QStringLiteral("tlv_start_local_video"), 3));
    ASSERT_TRUE(engine->answerText(QStringLiteral("tlv_start_local_video"), QString(), 4002, QStringLiteral("busy")));
    QTest::qWait(200);
    EXPECT_EQ(engine->calls(QStringLiteral("tlv_start_local_video")).size(), 3);
    EXPECT_EQ(started.count(), 2);
}

} // namespace
