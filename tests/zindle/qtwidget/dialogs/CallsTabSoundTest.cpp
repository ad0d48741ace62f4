// The Calls tab's test-sound button over the client's media controller and the engine library
// itself: the sound the build made is heard on the speaker of a sound server of the test's own,
// with no speaker chosen on the server's default speaker, also after the default changed, and on
// the chosen speaker after one before it in the list went away, and on the chosen one of two alike
// headsets after the other was plugged in again.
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

// What a speaker plays, as 16-bit mono samples, recorded through its monitor.
class SpeakerRecording
{
public:
    explicit SpeakerRecording(const QString &sink = QStringLiteral("speaker"))
    {
        m_pacat.start(QStringLiteral("pacat"), {QStringLiteral("--record"), QStringLiteral("--raw"),
                                                QStringLiteral("--device=%1.monitor").arg(sink),
                                                QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"),
                                                QStringLiteral("--channels=1")});
    }
    ~SpeakerRecording()
    {
        m_pacat.kill();
        m_pacat.waitForFinished();
    }

    // A recorder starts in no set time on a busy machine, and the test sound lasts a second: it is
    // played once the monitor's silence comes in.
    bool waitUntilRecording()
    {
        return QTest::qWaitFor(
            [this] {
                m_recorded += m_pacat.readAllStandardOutput();
                return !m_recorded.isEmpty();
            },
            kEngineWaitMs);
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
    ASSERT_TRUE(speakerOutput.waitUntilRecording());

    QTest::mouseClick(control<QPushButton>("testSoundButton"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return speakerOutput.heard(); }, kEngineWaitMs));
}

// A screen's speaker ahead of the one the server takes as its default, as on a laptop with HDMI.
class CallsTabDefaultSpeakerTest : public SettingsDialogFixture
{
protected:
    static bool setDefaultSpeaker(const QString &sink)
    {
        return QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), sink}) == 0;
    }

    tlv::test::PulseAudioDaemon pulse{{"module-null-sink sink_name=screen sink_properties=device.description=Screen",
                                       "module-null-sink sink_name=speaker sink_properties=device.description=Speakers",
                                       "module-null-source source_name=microphone"}};
};

TEST_F(CallsTabDefaultSpeakerTest, WithNoSpeakerChosenTheTestSoundIsHeardOnTheServersDefault)
{
    ASSERT_TRUE(pulse.waitUntilListening());
    ASSERT_TRUE(setDefaultSpeaker(QStringLiteral("speaker")));
    TolvioController controller{std::make_unique<NativeTolvioEngine>()};
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isReady(); }, kEngineWaitMs));
    open(&controller);
    auto *speaker = control<QComboBox>("speakerCombo");
    ASSERT_TRUE(QTest::qWaitFor([&] { return speaker->count() > 0; }, kEngineWaitMs));
    QStringList shown;
    for (int i = 0; i < speaker->count(); ++i)
        shown << speaker->itemText(i);
    EXPECT_EQ(shown.join(QStringLiteral(", ")).toStdString(), "Default, Screen, Speakers");
    EXPECT_EQ(speaker->currentText().toStdString(), "Default");
    auto *testSound = control<QPushButton>("testSoundButton");
    {
        SpeakerRecording screen(QStringLiteral("screen"));
        SpeakerRecording speakers;
        ASSERT_TRUE(screen.waitUntilRecording() && speakers.waitUntilRecording());
        QTest::mouseClick(testSound, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return speakers.heard(); }, kEngineWaitMs));
        EXPECT_FALSE(screen.heard());
    }

    ASSERT_TRUE(setDefaultSpeaker(QStringLiteral("screen")));
    SpeakerRecording screen(QStringLiteral("screen"));
    ASSERT_TRUE(screen.waitUntilRecording());
    QTest::mouseClick(testSound, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen.heard(); }, kEngineWaitMs)) << "the new default plays it";
}

// Speakers plugged in and out while no client runs.
class CallsTabChosenSpeakerTest : public SettingsDialogFixture
{
protected:
    // The module's index, to unplug it again.
    static QString plugIn(const QString &name, const QString &sink = QString())
    {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                              QStringLiteral("sink_name=") + (sink.isEmpty() ? name.toLower() : sink),
                                              QStringLiteral("sink_properties=device.description=") + name});
        EXPECT_TRUE(pactl.waitForFinished(kEngineWaitMs));
        EXPECT_EQ(pactl.exitCode(), 0) << pactl.readAllStandardError().toStdString();
        return QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
    }

    auto *openedSpeakers(TolvioController &controller)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return controller.isReady(); }, kEngineWaitMs));
        open(&controller);
        auto *speaker = control<QComboBox>("speakerCombo");
        EXPECT_TRUE(QTest::qWaitFor([&] { return speaker->count() > 0; }, kEngineWaitMs));
        return speaker;
    }

    static void choose(QComboBox *speaker, int index)
    {
        while (speaker->currentIndex() < index && speaker->currentIndex() + 1 < speaker->count())
            QTest::keyClick(speaker, Qt::Key_Down);
    }

    tlv::test::PulseAudioDaemon pulse{{"module-null-source source_name=microphone"}};
};

TEST_F(CallsTabChosenSpeakerTest, ChosenSpeakerPlaysAgainAfterOneEarlierInTheListWentAway)
{
    ASSERT_TRUE(pulse.waitUntilListening());
    const QString one = plugIn(QStringLiteral("One"));
    plugIn(QStringLiteral("Two"));
    plugIn(QStringLiteral("Three"));
    {
        TolvioController controller{std::make_unique<NativeTolvioEngine>()};
        auto *speaker = openedSpeakers(controller);
        ASSERT_EQ(speaker->count(), 4) << "Default, One, Two, Three";
        choose(speaker, 2);
        ASSERT_EQ(speaker->currentText().toStdString(), "Two");
        accept();
    }
    ASSERT_EQ(QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), one}), 0);
    // Neither the place Two had nor the default leads to it.
    ASSERT_EQ(QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), QStringLiteral("three")}),
              0);

    TolvioController controller{std::make_unique<NativeTolvioEngine>()};
    auto *speaker = openedSpeakers(controller);
    EXPECT_EQ(speaker->currentText().toStdString(), "Two");
    SpeakerRecording two(QStringLiteral("two"));
    SpeakerRecording three(QStringLiteral("three"));
    ASSERT_TRUE(two.waitUntilRecording() && three.waitUntilRecording());
    QTest::mouseClick(control<QPushButton>("testSoundButton"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return two.heard(); }, kEngineWaitMs));
    EXPECT_FALSE(three.heard());
}

// The first headset unplugged and plugged in again is listed after the second, which was chosen.
TEST_F(CallsTabChosenSpeakerTest, OfTwoAlikeHeadsetsTheChosenOnePlaysAfterTheOtherCameBack)
{
    ASSERT_TRUE(pulse.waitUntilListening());
    const QString first = plugIn(QStringLiteral("Headset"), QStringLiteral("first"));
    plugIn(QStringLiteral("Headset"), QStringLiteral("second"));
    {
        TolvioController controller{std::make_unique<NativeTolvioEngine>()};
        auto *speaker = openedSpeakers(controller);
        ASSERT_EQ(speaker->count(), 3) << "Default, Headset, Headset";
        choose(speaker, 2);
        accept();
    }
    ASSERT_EQ(QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), first}), 0);
    plugIn(QStringLiteral("Headset"), QStringLiteral("first"));

    TolvioController controller{std::make_unique<NativeTolvioEngine>()};
    auto *speaker = openedSpeakers(controller);
    EXPECT_EQ(speaker->currentIndex(), 1) << "the second headset, listed first now";
    SpeakerRecording second(QStringLiteral("second"));
    SpeakerRecording other(QStringLiteral("first"));
    ASSERT_TRUE(second.waitUntilRecording() && other.waitUntilRecording());
    QTest::mouseClick(control<QPushButton>("testSoundButton"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.heard(); }, kEngineWaitMs));
    EXPECT_FALSE(other.heard());
}

} // namespace
