// The Calls tab's test-sound button over the client's media controller and the engine library
// itself: the sound the build made is heard on the speaker of a sound server of the test's own.
#include "tests/tlv_sdk/support/PulseAudioDaemon.h"
#include "tests/zindle/qtwidget/dialogs/SettingsDialogFixture.h"
#include "zindle/common/NativeTolvioEngine.h"
#include "zindle/common/TolvioController.h"

#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdlib>

namespace {

// The engine answers on its own threads and opens devices.
constexpr int kEngineWaitMs = 30000;

// The tone's peaks are near half scale; the engine's idle playout is silence.
constexpr int kAudible = 2000;

// What the speaker plays, as 16-bit mono samples, recorded through its monitor.
class SpeakerRecording
{
public:
    SpeakerRecording()
    {
        m_pacat.start(QStringLiteral("pacat"), {QStringLiteral("--record"), QStringLiteral("--raw"),
                                                QStringLiteral("--device=speaker.monitor"), QStringLiteral("--format=s16le"),
                                                QStringLiteral("--rate=16000"), QStringLiteral("--channels=1")});
    }
    ~SpeakerRecording()
    {
        m_pacat.kill();
        m_pacat.waitForFinished();
    }

    bool heard()
    {
        m_recorded += m_pacat.readAllStandardOutput();
        const auto *samples = reinterpret_cast<const qint16 *>(m_recorded.constData());
        return std::any_of(samples, samples + m_recorded.size() / 2, [](qint16 sample) { return std::abs(sample) > kAudible; });
    }

private:
    QProcess m_pacat;
    QByteArray m_recorded;
};

class CallsTabSoundTest : public SettingsDialogFixture
{
protected:
    tlv::test::PulseAudioDaemon pulse{{"module-null-sink sink_name=speaker", "module-null-source source_name=microphone"}};
};

TEST_F(CallsTabSoundTest, TheTestSoundButtonIsHeardOnTheSpeaker)
{
    ASSERT_TRUE(pulse.waitUntilListening());
    TolvioController controller{std::make_unique<NativeTolvioEngine>()};
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isReady(); }, kEngineWaitMs));
    open(&controller);
    auto *speaker = control<QComboBox>("speakerCombo");
    ASSERT_TRUE(QTest::qWaitFor([&] { return speaker->count() > 0; }, kEngineWaitMs));
    SpeakerRecording speakerOutput;

    QTest::mouseClick(control<QPushButton>("testSoundButton"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return speakerOutput.heard(); }, kEngineWaitMs));
}

} // namespace
