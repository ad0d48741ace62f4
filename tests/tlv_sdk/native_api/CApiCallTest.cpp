// Two C programs, each one client on the engine library's C interface alone, call each other
// through the local services: the chat service's streamer resolver sends both to the local
// media service, and each hears what the other said (its file, fed as external audio).
#include "tests/service/ChatService.h"
#include "tests/service/streamer/LocalMediaService.h"
#include "tests/support/GuardedProcess.h"
#include "tests/support/TestCa.h"
#include "tests/tlv_sdk/support/PulseAudioDaemon.h"
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

namespace tlv::test {
namespace {

using voice::test::Samples;

const QString kScope = QStringLiteral("room-59");
// A safety net for a broken run only: a loaded machine may take seconds to connect.
constexpr int kLimitMs = 60000;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeSamples(const QString &path, const Samples &samples)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char *>(samples.data()), static_cast<qint64>(samples.size() * sizeof(std::int16_t)));
}

Samples joined(std::initializer_list<Samples> parts)
{
    Samples all;
    for (const Samples &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One program: its speech, and the lines it printed.
struct Caller {
    Caller(std::int64_t userId, Samples speech) : userId(userId), speech(std::move(speech)) {}

    const std::int64_t userId;
    const Samples speech;
    GuardedProcess process;
    QStringList lines;

    // Waits until the program printed a line starting with `prefix`; false when it ended first
    // or after the limit.
    bool waitForLine(const QString &prefix)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < kLimitMs) {
            while (process.canReadLine())
                lines << QString::fromUtf8(process.readLine()).trimmed();
            for (const QString &line : lines)
                if (line.startsWith(prefix))
                    return true;
            if (process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(100);
        }
        return false;
    }

    // Written at once: a QProcess without an event loop writes only while it is waited on.
    void tell(const char *word)
    {
        process.write(QByteArray(word) + '\n');
        process.waitForBytesWritten(kLimitMs);
    }
    QString errors() { return QString::fromUtf8(process.readAllStandardError()); }
};

class CApiCallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(directory.isValid());
        ASSERT_TRUE(authority.isValid());
        ASSERT_TRUE(sound.waitUntilListening());
        ASSERT_TRUE(media.start()) << media.output().toStdString();
        ChatService::Options options;
        options.streamer = QStringLiteral("127.0.0.1:%1").arg(media.port());
        options.secretFile = directory.filePath(QStringLiteral("call-signing-secret"));
        ASSERT_TRUE(chat.start(options)) << chat.errorText().toStdString();
        // One file with both authorities: the resolver's web host and the streamer.
        QFile bundle(authorities());
        ASSERT_TRUE(bundle.open(QIODevice::WriteOnly));
        bundle.write(readAll(chat.caCertificatePath()) + readAll(authority.caCertificatePath()));
    }

    QString authorities() const { return directory.filePath(QStringLiteral("authorities.pem")); }
    QString said(const Caller &caller) const { return directory.filePath(QStringLiteral("said-%1").arg(caller.userId)); }
    QString heard(const Caller &caller) const { return directory.filePath(QStringLiteral("heard-%1").arg(caller.userId)); }

    // Starts the caller's program with signed credentials for the scope; it says its speech
    // after half a second of silence and goes on listening for a while after it.
    void start(Caller &caller)
    {
        writeSamples(said(caller), joined({voice::test::silence(0.5), caller.speech, voice::test::silence(1.5)}));
        const std::int64_t expires = std::time(nullptr) + 600;
        const std::string salt = "salt-" + std::to_string(caller.userId);
        const std::string signature = signCallCredentials(media.secret(), LocalMediaService::kAppId,
                                                          kScope.toStdString(), caller.userId, expires, salt);
        caller.process.start(QStringLiteral(CALL_PROGRAM),
                             {chat.resolverUrl(), authorities(), kScope, QString::number(caller.userId),
                              QString::number(expires), QString::fromStdString(salt), QString::fromStdString(signature),
                              said(caller), heard(caller)});
    }

    // What `listener` heard holds `speaker`'s speech.
    void expectHeard(const Caller &speaker, const Caller &listener)
    {
        const Samples played = readSamples(heard(listener).toStdString());
        std::size_t lag = 0;
        EXPECT_GT(voice::test::bestCorrelation(speaker.speech, played, voice::test::kRate, &lag), 0.7)
            << speaker.userId << " to " << listener.userId;
    }

    QTemporaryDir directory;
    TestCa authority{directory.path(), QStringLiteral("streamer")};
    LocalMediaService media{directory.path(), authority.serverCertificatePath(), authority.serverKeyPath()};
    ChatService chat;
    // Null speaker and microphone: the engines list devices, so remote audio gets a stream;
    // the programs' files stand in for both.
    PulseAudioDaemon sound{{"module-null-sink sink_name=speaker", "module-null-source source_name=microphone"}};
};

TEST_F(CApiCallTest, TwoProgramsHearEachOther)
{
    // Different voices: a speaker's own speech would not correlate with the other's.
    Caller alice{591, voice::test::speechLike(2.0)};
    Caller bob{592, voice::test::sweep(2.0, 300, 1200)};
    for (Caller *caller : {&alice, &bob})
        start(*caller);
    for (auto [self, other] : {std::pair{&alice, &bob}, std::pair{&bob, &alice}})
        ASSERT_TRUE(self->waitForLine(QStringLiteral("met %1").arg(other->userId))) << self->errors().toStdString();

    for (Caller *caller : {&alice, &bob})
        caller->tell("go");
    for (Caller *caller : {&alice, &bob})
        ASSERT_TRUE(caller->waitForLine(QStringLiteral("heard"))) << caller->errors().toStdString();
    for (Caller *caller : {&alice, &bob}) {
        caller->tell("quit");
        EXPECT_TRUE(caller->process.waitForFinished(kLimitMs));
        EXPECT_EQ(caller->process.exitCode(), 0) << caller->errors().toStdString();
    }
    expectHeard(alice, bob);
    expectHeard(bob, alice);
}

}  // namespace
}  // namespace tlv::test
