/*
 * Plays sounds through CanberraSoundPlayer on a real PulseAudio daemon and judges the result by
 * the streams that pactl lists. The fixture starts a daemon for each test and names its socket in
 * PULSE_SERVER; SetUp waits until it listens, so the player made in the test body finds a server.
 * That player is local to the body and is gone before the fixture ends the daemon. The sounds
 * named by theme events must come from a sound theme on the machine, while the fallback file is a
 * silent WAV written by the test.
 */
#include "zindle/canberra/CanberraSoundPlayer.h"

#include <QDataStream>
#include <QFile>
#include "tests/support/GuardedProcess.h"
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// An upper limit for each wait, not a delay: the waits end as soon as their condition holds.
constexpr int kWaitMs = 30000;

// A PulseAudio daemon of this test alone, with a null sink, in a throw-away runtime directory.
class PrivatePulseAudio
{
public:
    PrivatePulseAudio()
    {
        QFile::setPermissions(m_runtimeDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_socket = m_runtimeDir.filePath("native");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", m_runtimeDir.path());
        environment.insert("HOME", m_runtimeDir.path());
        m_daemon.setProcessEnvironment(environment);
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // With -n the daemon loads no default script, only the modules named here. Staying in the
        // foreground keeps it the direct child that state() and terminate() act on, and the idle
        // time of -1 keeps it alive between clients.
        m_daemon.start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                      "--log-target=stderr", "--log-level=error", "-L", "module-null-sink", "-L",
                                      "module-native-protocol-unix auth-anonymous=1 socket=" + m_socket});
        // Our sound context and pactl find the daemon through this.
        qputenv("PULSE_SERVER", ("unix:" + m_socket).toUtf8());
    }
    ~PrivatePulseAudio()
    {
        m_daemon.terminate();
        // The daemon gets 10 seconds to end by itself. The wait after the kill makes sure it is
        // gone before its runtime directory is removed.
        if (!m_daemon.waitForFinished(10000)) {
            m_daemon.kill();
            m_daemon.waitForFinished();
        }
        qunsetenv("PULSE_SERVER");
    }
    bool waitUntilListening()
    {
        // A daemon that exits early ends the wait at once instead of using up the limit. The
        // second check is needed because a socket file alone does not prove that the daemon still
        // runs.
        return QTest::qWaitFor([this] { return QFile::exists(m_socket) || m_daemon.state() == QProcess::NotRunning; },
                               kWaitMs)
            && m_daemon.state() == QProcess::Running;
    }
    QStringList sinkInputs() const
    {
        QProcess pactl;
        pactl.start("pactl", {"list", "short", "sink-inputs"});
        pactl.waitForFinished(kWaitMs);
        QStringList ids;
        // The first tab-separated column is the stream's id. The newline at the end of the output
        // leaves an empty piece, which is skipped.
        for (const QByteArray &line : pactl.readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                ids << QString::fromUtf8(line.split('\t').value(0));
        return ids;
    }
    QString path(const QString &name) const { return m_runtimeDir.filePath(name); }

private:
    QTemporaryDir m_runtimeDir;
    QString m_socket;
    GuardedProcess m_daemon;
};

// A second of 8 kHz mono silence.
void writeSilentWav(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    // QDataStream writes big-endian by default, while WAV numbers are little-endian.
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 dataBytes = 8000 * 2;
    out.writeRawData("RIFF", 4);
    // Counts what follows this field: 36 more header bytes and 16000 of samples, 16036 in a file
    // of 16044.
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    // A 16-byte format block: PCM, one channel, 8000 samples a second, 8000 * 2 = 16000 bytes a
    // second, 2 bytes a frame, 16 bits a sample.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(16000) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << dataBytes;
    out.writeRawData(QByteArray(dataBytes, '\0').constData(), dataBytes);
}

class CanberraSoundPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_pulse.waitUntilListening()); }

    PrivatePulseAudio m_pulse;
};

TEST_F(CanberraSoundPlayerTest, PlaysThemeSoundsOnceOrLoopedUntilStopped)
{
    CanberraSoundPlayer player;
    ASSERT_TRUE(player.play({"message-new-instant", {}}, SoundRepeat::Once));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_pulse.sinkInputs().isEmpty(); }, kWaitMs));
    // The first stream must be gone before the looped sound starts, or its id could be taken for
    // the looped sound's.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_pulse.sinkInputs().isEmpty(); }, kWaitMs));

    ASSERT_TRUE(player.play({"phone-outgoing-calling", {}}, SoundRepeat::Looped));
    QString first;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(first = m_pulse.sinkInputs().value(0)).isEmpty(); }, kWaitMs));
    // The sound ends and starts again as a new stream.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QString current = m_pulse.sinkInputs().value(0);
            // Between two rounds the list may be empty, so only another id proves that the sound
            // began again.
            return !current.isEmpty() && current != first;
        },
        kWaitMs));

    player.stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_pulse.sinkInputs().isEmpty(); }, kWaitMs));
}

TEST_F(CanberraSoundPlayerTest, FallsBackToTheFileOnlyWhenTheThemeLacksTheSound)
{
    const QString wav = m_pulse.path("notify.wav");
    writeSilentWav(wav);
    CanberraSoundPlayer player;
    EXPECT_TRUE(player.play({"zindle-test-no-such-sound", wav}, SoundRepeat::Once));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_pulse.sinkInputs().isEmpty(); }, kWaitMs));
    // The same unknown event with a file that does not exist, then with no file: play() itself
    // must report both failures.
    EXPECT_FALSE(player.play({"zindle-test-no-such-sound", m_pulse.path("missing.wav")}, SoundRepeat::Once));
    EXPECT_FALSE(player.play({"zindle-test-no-such-sound", {}}, SoundRepeat::Once));
}

} // namespace
