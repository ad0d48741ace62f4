// The Calls tab over the client's media controller, with the engine's device lists answered
// at the controller's engine boundary from another thread.
#include "tests/zindle/qtwidget/dialogs/SettingsDialogFixture.h"
#include "tests/zindle/tolvio/RecordingEngine.h"
#include "zindle/common/TolvioController.h"

#include <QComboBox>
#include <QTest>

namespace {

using Devices = QList<QPair<QString, QString>>;

class CallsTabEngineDevicesTest : public SettingsDialogFixture
{
protected:
    RecordingEngine *engine = new RecordingEngine;
    TolvioController controller{std::unique_ptr<TolvioEngine>(engine)};
};

TEST_F(CallsTabEngineDevicesTest, TheEnginesDevicesAreListedAndTheChoiceReachesTheEngine)
{
    // A place stored alone counts the microphones without the entry that follows the default.
    store("mic", "1");
    open(&controller);
    const Devices microphones{{QStringLiteral("0"), QStringLiteral("Default")},
                              {QStringLiteral("1"), QStringLiteral("Built-in")},
                              {QStringLiteral("2"), QStringLiteral("Headset")}};
    const QString cameras = QStringLiteral("tlv_get_video_capture_device_names");
    ASSERT_TRUE(engine->answerDevices(cameras, Devices{{QStringLiteral("/dev/video0"), QStringLiteral("Webcam")}}));
    ASSERT_TRUE(engine->answerDevices(QStringLiteral("tlv_get_audio_capture_device_names"),
                                      microphones));
    // The controller's own first lists are handled; the dialog asked for its own after them.
    ASSERT_TRUE(engine->answerDevices(cameras, Devices{{QStringLiteral("/dev/video0"), QStringLiteral("Webcam")}}));
    ASSERT_TRUE(engine->answerDevices(QStringLiteral("tlv_get_audio_capture_device_names"),
                                      microphones));
    auto *webcam = control<QComboBox>("webcamCombo");
    auto *microphone = control<QComboBox>("microphoneCombo");
    ASSERT_TRUE(QTest::qWaitFor([&] { return webcam->count() == 1 && microphone->count() == 3; }, 5000));
    EXPECT_EQ(webcam->itemText(0), QStringLiteral("Webcam"));
    EXPECT_EQ(microphone->currentData().toString(), QStringLiteral("2"));
    EXPECT_EQ(microphone->currentText(), QStringLiteral("Headset"));
    EXPECT_TRUE(controller.cameraAvailable());

    // Showing the list applies nothing; what the person picks is applied.
    const QString setMicrophone = QStringLiteral("tlv_set_audio_capture_device");
    const int setBeforePick = engine->calls(setMicrophone).size();
    QTest::keyClick(microphone, Qt::Key_Home);
    ASSERT_EQ(engine->calls(setMicrophone).size(), setBeforePick + 1);
    EXPECT_EQ(engine->calls(setMicrophone).last(), QStringLiteral("tlv_set_audio_capture_device 0"));
    // The camera's preview start is answered as the engine answers every call, so the
    // controller frees the call's data.
    const QString previewStart = QStringLiteral("tlv_start_local_video");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine->calls(previewStart).isEmpty(); }, 5000));
    ASSERT_TRUE(engine->answerText(previewStart, QStringLiteral("local-sink")));
}

} // namespace
