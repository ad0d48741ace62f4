#include "zindle/canberra/CanberraSoundPlayer.h"
#include "zindle/canberra/PlayerSoundNotification.h"
#include "zindle/canberra/PulseSoundPlayer.h"

#include "tests/tlv_sdk/support/PulseAudioDaemon.h"
#include "tests/zindle/support/MessageLog.h"
#include "zindle/canberra/SoundServer.h"

#include <QDataStream>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

constexpr int kWaitMs = 30000;

QStringList sinkInputs()
{
    QProcess pactl;
    pactl.start("pactl", {"list", "short", "sink-inputs"});
    pactl.waitForFinished(kWaitMs);
    QStringList ids;
    for (const QByteArray &line : pactl.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            ids << QString::fromUtf8(line.split('\t').value(0));
    return ids;
}

// The latency the null sink runs at, set by the streams that play on it.
qint64 configuredSinkLatencyUsec()
{
    QProcess pactl;
    pactl.start("pactl", {"list", "sinks"});
    pactl.waitForFinished(kWaitMs);
    const QByteArray listing = pactl.readAllStandardOutput();
    const QByteArray key = "configured ";
    const int at = listing.indexOf(key);
    if (at < 0)
        return -1;
    return listing.mid(at + key.size()).split(' ').value(0).toLongLong();
}

// Streams the server made so far, from its log: one shorter than a look at the server's list
// (pactl is slow on a busy machine) is counted too.
int streamsMade(const tlv::test::PulseAudioDaemon &pulse)
{
    return QByteArray::fromStdString(pulse.log()).count("Created input ");
}

// Mono silence at 8 kHz, a second unless told.
void writeSilentWav(const QString &path, quint32 samples = 8000)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 dataBytes = samples * 2;
    out.writeRawData("RIFF", 4);
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(16000) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << dataBytes;
    out.writeRawData(QByteArray(dataBytes, '\0').constData(), dataBytes);
}

// Sets an environment variable for its life, then restores what was there.
class ScopedVariable
{
public:
    ScopedVariable(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_previous(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedVariable()
    {
        if (m_had)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_previous;
};

// Both message buses at sockets of the test's own that count who connects, and hang up on them.
class CountingBuses
{
public:
    explicit CountingBuses(const std::string &path)
        : m_session("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString("unix:path=" + path)),
          m_system("DBUS_SYSTEM_BUS_ADDRESS", QByteArray::fromStdString("unix:path=" + path))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof(address.sun_path) - 1);
        m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(m_socket, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0
            || ::listen(m_socket, 8) != 0)
            ADD_FAILURE() << "no bus socket at " << path;
        m_accepter = std::thread([this] {
            int peer;
            while ((peer = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
                ++m_connections;
                ::close(peer);
            }
        });
    }
    ~CountingBuses()
    {
        ::shutdown(m_socket, SHUT_RDWR);
        m_accepter.join();
        ::close(m_socket);
    }
    int connections() const { return m_connections; }

private:
    ScopedVariable m_session;
    ScopedVariable m_system;
    int m_socket = -1;
    std::atomic<int> m_connections{0};
    std::thread m_accepter;
};

class CanberraSoundPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_pulse.waitUntilListening()) << m_pulse.exitReport(); }

    tlv::test::PulseAudioDaemon m_pulse{{"module-null-sink"}};
};

TEST_F(CanberraSoundPlayerTest, PlaysThemeSoundsOnceOrLoopedUntilStopped)
{
    CanberraSoundPlayer player;
    ASSERT_TRUE(player.play({"message-new-instant", {}}, SoundRepeat::Once));
    EXPECT_TRUE(QTest::qWaitFor([&] { return streamsMade(m_pulse) == 1; }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return sinkInputs().isEmpty(); }, kWaitMs));

    ASSERT_TRUE(player.play({"phone-outgoing-calling", {}}, SoundRepeat::Looped));
    QString first;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(first = sinkInputs().value(0)).isEmpty(); }, kWaitMs));
    // The sound ends and starts again as a new stream.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QString current = sinkInputs().value(0);
            return !current.isEmpty() && current != first;
        },
        kWaitMs));

    player.stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return sinkInputs().isEmpty(); }, kWaitMs));
}

TEST_F(CanberraSoundPlayerTest, FallsBackToTheFileOnlyWhenTheThemeLacksTheSound)
{
    const QString wav = QString::fromStdString(m_pulse.path("notify.wav"));
    writeSilentWav(wav);
    CanberraSoundPlayer player;
    EXPECT_TRUE(player.play({"zindle-test-no-such-sound", wav}, SoundRepeat::Once));
    EXPECT_TRUE(QTest::qWaitFor([&] { return streamsMade(m_pulse) == 1; }, kWaitMs));
    EXPECT_FALSE(player.play({"zindle-test-no-such-sound", QString::fromStdString(m_pulse.path("missing.wav"))},
                             SoundRepeat::Once));
    EXPECT_FALSE(player.play({"zindle-test-no-such-sound", {}}, SoundRepeat::Once));
}

class CallSoundPlayerTest : public CanberraSoundPlayerTest
{
protected:
    QString m_directory = QString::fromStdString(m_pulse.path(""));
};

// A stream at the server's default latency has the device render two seconds ahead, and so
// does a device left without streams: a call's playout opening as the ring ends, or just
// after, would be heard that late.
TEST_F(CallSoundPlayerTest, CallSoundsKeepTheDeviceAFewFramesAheadUntilTheCallPlays)
{
    writeSilentWav(m_directory + "/incoming_call.wav");
    writeSilentWav(m_directory + "/outgoing_call.wav");
    PlayerSoundNotification notifier(std::make_unique<CanberraSoundPlayer>(),
                                     std::make_unique<PulseSoundPlayer>(std::chrono::minutes(10)), m_directory);
    for (const bool incoming : {true, false}) {
        SCOPED_TRACE(incoming ? "incoming" : "outgoing");
        if (incoming)
            notifier.playIncomingCall();
        else
            notifier.playOutgoingCall();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sinkInputs().size() == 1; }, kWaitMs));
        const qint64 latencyUsec = configuredSinkLatencyUsec();
        RecordProperty(incoming ? "incoming_call_sink_latency_usec" : "outgoing_call_sink_latency_usec",
                       QString::number(latencyUsec).toStdString());
        EXPECT_GT(latencyUsec, 0);
        EXPECT_LE(latencyUsec, 100000);
    }
    notifier.stopSounds();
    // Silent, the stopped sound's stream stays a while for the call's playout to open beside.
    EXPECT_EQ(sinkInputs().size(), 1);
    EXPECT_LE(configuredSinkLatencyUsec(), 100000);
    EXPECT_EQ(streamsMade(m_pulse), 2);
}

TEST_F(CallSoundPlayerTest, AStoppedSoundsStreamGoesAfterItsHold)
{
    const QString sound = m_directory + "/ring.wav";
    writeSilentWav(sound);
    PulseSoundPlayer player(std::chrono::milliseconds(100));
    ASSERT_TRUE(player.play({{}, sound}, SoundRepeat::Looped));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sinkInputs().size() == 1; }, kWaitMs));
    player.stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return sinkInputs().isEmpty(); }, kWaitMs));
}

TEST_F(CallSoundPlayerTest, PlaysOnceOrLoopedUntilStopped)
{
    const QString sound = m_directory + "/short.wav";
    writeSilentWav(sound, 800); // 100 ms
    PulseSoundPlayer looped(std::chrono::milliseconds(100));
    PulseSoundPlayer once;
    ASSERT_TRUE(looped.play({{}, sound}, SoundRepeat::Looped));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sinkInputs().size() == 1; }, kWaitMs));
    const QString loopedInput = sinkInputs().value(0);
    ASSERT_TRUE(once.play({{}, sound}, SoundRepeat::Once));
    // Counted from the server's log: the short sound's stream may be gone before pactl looks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return streamsMade(m_pulse) == 2; }, kWaitMs));
    // The sound played once ends by itself; the looped one plays on in the same stream.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sinkInputs() == QStringList{loopedInput}; }, kWaitMs));
    looped.stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return sinkInputs().isEmpty(); }, kWaitMs));
    EXPECT_EQ(streamsMade(m_pulse), 2);
}

TEST_F(CallSoundPlayerTest, PlaysNothingOfAMissingOrForeignFile)
{
    const QString text = m_directory + "/text.wav";
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF....WAVEnot a sound");
    file.close();
    PulseSoundPlayer player;
    EXPECT_FALSE(player.play({{}, m_directory + "/missing.wav"}, SoundRepeat::Looped));
    EXPECT_FALSE(player.play({{}, text}, SoundRepeat::Looped));
    EXPECT_EQ(streamsMade(m_pulse), 0);
}

// A server at the user's default place, which libpulse would find by itself.
class UnnamedSoundServerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_pulse.waitUntilListening()) << m_pulse.exitReport(); }

    tlv::test::PulseAudioDaemon m_pulse{{"module-null-sink", "module-native-protocol-unix auth-anonymous=1"}};
    ScopedVariable m_runtime{"XDG_RUNTIME_DIR", QByteArray::fromStdString(m_pulse.path(""))};
    ScopedVariable m_unnamed{"PULSE_SERVER", QByteArray()};
};

TEST_F(UnnamedSoundServerTest, PlayerOfAProcessThatNamedNoServerPlaysNothingAndSaysSo)
{
    const MessageLog log;
    CanberraSoundPlayer player;
    EXPECT_FALSE(player.play({"message-new-instant", {}}, SoundRepeat::Once));
    EXPECT_TRUE(log.contains(QtWarningMsg, "no sound server runs: sounds are off"));
    EXPECT_TRUE(sinkInputs().isEmpty());
}

TEST_F(UnnamedSoundServerTest, PinnedServerThatWentAwayIsNotSoughtOnTheMessageBuses)
{
    // Away from the server's runtime directory: the server looks for a session bus there itself.
    const QTemporaryDir busDirectory;
    const CountingBuses buses(busDirectory.filePath("bus").toStdString());
    ASSERT_TRUE(SoundServer::pin());
    EXPECT_EQ(qgetenv("PULSE_SERVER").toStdString(), m_pulse.path("pulse/native"));
    {
        CanberraSoundPlayer player;
        ASSERT_TRUE(player.play({"phone-outgoing-calling", {}}, SoundRepeat::Looped));
        m_pulse.stop();
        // Lost, the server is looked for again: at its name alone.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !player.play({"message-new-instant", {}}, SoundRepeat::Once); },
                                    kWaitMs));
    }
    EXPECT_EQ(buses.connections(), 0);
}

TEST(SoundServerTest, PinsNothingWhenNoServerRuns)
{
    const QTemporaryDir runtime;
    const ScopedVariable runtimeVariable("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    const ScopedVariable unnamed("PULSE_SERVER", QByteArray());
    EXPECT_FALSE(SoundServer::pin());
    EXPECT_FALSE(SoundServer::named());
    EXPECT_FALSE(QFile::exists(runtime.filePath("pulse/native")));
}

} // namespace
