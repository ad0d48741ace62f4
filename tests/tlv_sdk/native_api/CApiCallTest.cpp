// C programs, each one client on the engine library's C interface alone, call each other through
// the local services: the chat service's streamer resolver sends them to the local media service.
// Two of them hear what the other said (its file, fed as external audio) and see the other's
// synthetic camera, whose pictures' counter advances, while every thread of their engines goes by a
// name of its own, not the program's. Two or three on sound servers of their own,
// each microphone a steady tone of its own, hear the others' tones and not their own.
#include "tests/service/ChatService.h"
#include "tests/service/streamer/LocalMediaService.h"
#include "tests/support/GuardedProcess.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestPaths.h"
#include "tests/tlv_sdk/media/camera/FrameCollector.h"
#include "tests/tlv_sdk/support/PulseAudioDaemon.h"
#include "tests/tlv_sdk/support/ThreadSwitches.h"
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"
#include "tlv_sdk/src/client/core/media/camera/SyntheticCaptureDriver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>

namespace tlv::test {
namespace {

using voice::test::Samples;

const QString kScope = QStringLiteral("room-59");
// A safety net for a broken run only: a loaded machine may take seconds to connect.
constexpr int kLimitMs = 60000;
// The I420 format of the C interface's frame record.
constexpr std::int32_t kI420 = 1;

// The synthetic pattern's counters of the pictures a program saw, in order (see CallProgram.c),
// of a camera whose pictures are `camera` in size.
std::vector<std::uint32_t> countersSeen(const QByteArray &seen, QSize camera, int *otherFormats)
{
    std::vector<std::uint32_t> counters;
    std::int32_t header[4];
    for (int at = 0; at + static_cast<int>(sizeof header) <= seen.size();) {
        std::memcpy(header, seen.constData() + at, sizeof header);
        at += sizeof header;
        const auto [format, width, height, rows] = header;
        if (at + width * rows > seen.size())
            break;
        if (format == kI420 && rows > ::tlv::media::kSyntheticCodeRows / 2 * height / camera.height())
            counters.push_back(readSyntheticCounterInLuma(reinterpret_cast<const std::uint8_t *>(seen.constData() + at),
                                                          width, width, height, camera.width(), camera.height()));
        else
            ++*otherFormats;
        at += width * rows;
    }
    return counters;
}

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
    // The size of its camera's pictures, once it printed it.
    QSize camera() const
    {
        for (const QString &line : lines)
            if (line.startsWith(QStringLiteral("camera "))) {
                const QStringList size = line.mid(7).split(QLatin1Char('x'));
                return size.size() == 2 ? QSize(size[0].toInt(), size[1].toInt()) : QSize();
            }
        return {};
    }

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
        ASSERT_TRUE(sound.waitUntilListening()) << sound.exitReport();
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
    QString seen(const Caller &caller) const { return directory.filePath(QStringLiteral("seen-%1").arg(caller.userId)); }

    // Starts the caller's program with signed credentials for the scope; it says its speech
    // after half a second of silence and goes on listening for a while after it.
    void start(Caller &caller)
    {
        writeSamples(said(caller), joined({voice::test::silence(0.5), caller.speech, voice::test::silence(1.5)}));
        launch(caller, said(caller));
    }

    // Starts the caller's program with signed credentials for the scope, saying `sayFile` ("-":
    // the sound server's microphone, and its speaker instead of the heard file).
    void launch(Caller &caller, const QString &sayFile)
    {
        const std::int64_t expires = std::time(nullptr) + 600;
        const std::string salt = "salt-" + std::to_string(caller.userId);
        const std::string signature = signCallCredentials(media.secret(), LocalMediaService::kAppId,
                                                          kScope.toStdString(), caller.userId, expires, salt);
        const QString program = QString::fromStdString(test_paths::built("tests/tlv_sdk/native_api/tlv_c_api_call_program"));
        caller.process.start(program,
                             {chat.resolverUrl(), authorities(), kScope, QString::number(caller.userId),
                              QString::number(expires), QString::fromStdString(salt), QString::fromStdString(signature),
                              sayFile, heard(caller), seen(caller)});
    }

    // What `listener` heard holds `speaker`'s speech. The programs keep the pace of the clock:
    // on a loaded machine one wakes late by tenths of a second and then catches up in a burst,
    // and the other's jitter buffer conceals, waits and drops, so the delay changes while the
    // speech plays. Each quarter second is found at its own delay; an unrelated signal stays
    // near 0.
    void expectHeard(const Caller &speaker, const Caller &listener)
    {
        const Samples played = readSamples(heard(listener).toStdString());
        EXPECT_GT(voice::test::segmentedCorrelation(speaker.speech, played, voice::test::kRate, voice::test::kRate / 4),
                  0.5)
            << speaker.userId << " to " << listener.userId;
    }

    // What `self`'s streams did so far, `other` at their far end, for a failing wait's message:
    // the lines it printed, how much it heard and how many of the other's pictures it showed.
    std::string progress(Caller &self, const Caller &other) const
    {
        int otherFormats = 0;
        const std::size_t pictures =
            other.camera().isValid() ? countersSeen(readAll(seen(self)), other.camera(), &otherFormats).size() : 0;
        const double heardSeconds = static_cast<double>(readAll(heard(self)).size()) / sizeof(std::int16_t) /
                                    voice::test::kRate;
        return std::to_string(self.userId) + " printed \"" + self.lines.join(QStringLiteral(" | ")).toStdString() +
               "\", heard " + std::to_string(heardSeconds) + " s, showed " + std::to_string(pictures) +
               " pictures of " + std::to_string(other.userId) + "'s camera and " + std::to_string(otherFormats) +
               " of other formats; its errors: " + self.errors().toStdString();
    }

    // What `viewer` showed of the camera of `shown`: many pictures, the counter advancing.
    void expectSeen(const Caller &viewer, const Caller &shown)
    {
        ASSERT_TRUE(shown.camera().isValid());
        int otherFormats = 0;
        const std::vector<std::uint32_t> counters = countersSeen(readAll(seen(viewer)), shown.camera(), &otherFormats);
        EXPECT_GE(counters.size(), 10u) << viewer.userId;
        EXPECT_TRUE(advancing(counters)) << viewer.userId << ": " << ::testing::PrintToString(counters);
        EXPECT_EQ(otherFormats, 0);
    }

    QTemporaryDir directory;
    TestCa authority{directory.path(), QStringLiteral("streamer")};
    LocalMediaService media{directory.path(), authority.serverCertificatePath(), authority.serverKeyPath()};
    ChatService chat;
    // Null speaker and microphone: the engines list devices, so remote audio gets a stream;
    // the programs' files stand in for both.
    PulseAudioDaemon sound{{"module-null-sink sink_name=speaker", "module-null-source source_name=microphone"}};
};

TEST_F(CApiCallTest, TwoProgramsHearAndSeeEachOther)
{
    // Different voices: a speaker's own speech would not correlate with the other's.
    Caller alice{591, voice::test::speechLike(2.0)};
    Caller bob{592, voice::test::sweep(2.0, 300, 1200)};
    for (Caller *caller : {&alice, &bob})
        start(*caller);
    for (auto [self, other] : {std::pair{&alice, &bob}, std::pair{&bob, &alice}})
        ASSERT_TRUE(self->waitForLine(QStringLiteral("met %1").arg(other->userId))) << self->errors().toStdString();

    // First they talk, then they show their cameras.
    for (auto [word, done] : {std::pair{"go", "heard"}, std::pair{"show", "seen"}}) {
        for (Caller *caller : {&alice, &bob})
            caller->tell(word);
        for (auto [self, other] : {std::pair{&alice, &bob}, std::pair{&bob, &alice}})
            ASSERT_TRUE(self->waitForLine(QLatin1String(done))) << progress(*self, *other);
    }
    // Named after their jobs, the engine's threads take neither the name of the program (cut to
    // 15 bytes) nor that of the logic thread that starts most of them.
    for (Caller *caller : {&alice, &bob}) {
        const ProcessThreads threads(std::to_string(caller->process.processId()));
        const std::string programName = QFileInfo(caller->process.program()).fileName().left(15).toStdString();
        EXPECT_EQ(threads.named(programName).size(), 1 + kSanitizerThreads) << programName;
        EXPECT_EQ(threads.named("/base logic AO/").size(), 1u);
    }
    for (Caller *caller : {&alice, &bob}) {
        caller->tell("quit");
        EXPECT_TRUE(caller->process.waitForFinished(kLimitMs));
        EXPECT_EQ(caller->process.exitCode(), 0) << caller->errors().toStdString();
    }
    expectHeard(alice, bob);
    expectHeard(bob, alice);
    expectSeen(alice, bob);
    expectSeen(bob, alice);
}

// Tones far apart, none near another's harmonics or the sidebands that 10 and 20 ms frames
// leave around it, so one person's tone in another's speaker is that tone and nothing else's.
constexpr std::array<double, 3> kToneHz{747, 1367, 1932};
// Frequencies no one plays, chosen alike: what a speaker plays there is the floor that coding,
// concealment and time-scaling leave in the call, which a tone nobody sends back cannot stand above.
constexpr std::array<double, 2> kUnplayedHz{1093, 1651};
constexpr int kSpeakerRate = 16000;
constexpr std::size_t kLevelBlock = kSpeakerRate / 10;
// The others' tones play well above this; below it the call has not come about.
constexpr double kHeardDb = -45;
// A person's own tone, not sent back to them, is at that floor: measured at load 15-47, from
// 3.4 dB under it to 0.7 dB above. A tone sent back stands far above it, as the others' do
// (57-66 dB above the own tone's level there).
constexpr double kOwnAboveFloorDb = 10;
// After every tone is heard everywhere: what is measured.
constexpr std::size_t kMeasured = 4 * kSpeakerRate;

// What a sink plays, recorded through its monitor as it comes (while the event loop runs), raw
// 16-bit mono at kSpeakerRate.
struct SinkRecording {
    void start(const QString &server, const QString &sink)
    {
        QObject::connect(&recorder, &QProcess::readyReadStandardOutput, [this] {
            const QByteArray bytes = recorder.readAllStandardOutput();
            const auto *first = reinterpret_cast<const std::int16_t *>(bytes.constData());
            heard.insert(heard.end(), first, first + bytes.size() / 2);
        });
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), server);
        recorder.setProcessEnvironment(environment);
        recorder.start(QStringLiteral("pacat"),
                       {QStringLiteral("--record"), QStringLiteral("--raw"),
                        QStringLiteral("--device=%1.monitor").arg(sink), QStringLiteral("--format=s16le"),
                        QStringLiteral("--rate=%1").arg(kSpeakerRate), QStringLiteral("--channels=1"),
                        QStringLiteral("--latency-msec=20")});
    }

    // The tone's level from the `from`th sample on.
    double levelDb(double hz, std::size_t from) const
    {
        const Samples measured(heard.begin() + static_cast<std::ptrdiff_t>(std::min(from, heard.size())), heard.end());
        return voice::test::toneLevelDb(measured, kSpeakerRate, hz, kLevelBlock);
    }

    Samples heard;
    GuardedProcess recorder;  // after `heard`: its last output may come as it ends
};

// Another speaker and another microphone ahead of the ones the server takes as its defaults, as
// on a laptop whose screen has a speaker.
const std::vector<std::string> kDevicesAhead = {"module-null-sink sink_name=aside",
                                                "module-null-source source_name=hush"};

// The modules of a person's sound server: `ahead`, then its speaker and its tone's microphone.
std::vector<std::string> toneServer(std::vector<std::string> ahead, double toneHz)
{
    const std::vector<std::string> own = {"module-null-sink sink_name=speaker", "module-null-sink sink_name=voice",
                                          "module-sine sink=voice frequency=" + std::to_string(int(toneHz)),
                                          "module-remap-source source_name=microphone master=voice.monitor"};
    ahead.insert(ahead.end(), own.begin(), own.end());
    return ahead;
}

// One person of a call on the devices of a sound server of its own: its microphone is the monitor
// of a sink its tone plays into (steady 10 ms deliveries, as a microphone gives them), its speaker
// a null sink whose monitor the test records; both are the server's defaults.
struct TonePerson {
    TonePerson(std::int64_t userId, double toneHz, const std::vector<std::string> &devicesAhead = {})
        : caller(userId, {}),
          toneHz(toneHz),
          sound(toneServer(devicesAhead, toneHz))
    {
    }

    QString server() const { return QString::fromStdString("unix:" + sound.path("native")); }

    // Once the server listens.
    bool setDefaults(const QString &sink, const QString &source)
    {
        return pactl({QStringLiteral("set-default-sink"), sink})
               && pactl({QStringLiteral("set-default-source"), source});
    }
    bool pactl(const QStringList &arguments)
    {
        const QStringList server{QStringLiteral("--server=") + this->server()};
        return QProcess::execute(QStringLiteral("pactl"), server + arguments) == 0;
    }

    void record() { speaker.start(server(), QStringLiteral("speaker")); }
    double levelDb(double hz, std::size_t from) const { return speaker.levelDb(hz, from); }

    Caller caller;
    const double toneHz;
    PulseAudioDaemon sound;
    SinkRecording speaker;
};

// Runs the event loop, which feeds the recordings, until `done` holds; false after the limit.
bool recordUntil(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < kLimitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    return done();
}

class CApiOwnToneTest : public CApiCallTest, public ::testing::WithParamInterface<std::size_t> {
protected:
    // The others' tones in the person's speaker over the last block.
    static bool hearsEveryOther(const std::vector<std::unique_ptr<TonePerson>> &people, const TonePerson &person)
    {
        if (person.speaker.heard.size() < kLevelBlock)
            return false;
        const std::size_t lastBlock = person.speaker.heard.size() - kLevelBlock;
        return std::all_of(people.begin(), people.end(), [&](const auto &other) {
            return other.get() == &person || person.levelDb(other->toneHz, lastBlock) > kHeardDb;
        });
    }
};

TEST_P(CApiOwnToneTest, EachHearsTheOthersTonesAndNotTheirOwn)
{
    std::vector<std::unique_ptr<TonePerson>> people;
    for (std::size_t i = 0; i < GetParam(); ++i) {
        people.push_back(std::make_unique<TonePerson>(601 + std::int64_t(i), kToneHz[i]));
        ASSERT_TRUE(people.back()->sound.waitUntilListening()) << people.back()->sound.exitReport();
        ASSERT_TRUE(people.back()->setDefaults(QStringLiteral("speaker"), QStringLiteral("microphone")));
    }
    for (const auto &person : people) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), person->server());
        person->caller.process.setProcessEnvironment(environment);
        launch(person->caller, QStringLiteral("-"));
    }
    for (const auto &person : people) {
        ASSERT_TRUE(person->caller.waitForLine(QStringLiteral("met"))) << person->caller.errors().toStdString();
        person->record();
    }
    // Until every tone plays in every other speaker, then the measured stretch after it.
    const auto everyoneHearsEveryOther = [&] {
        return std::all_of(people.begin(), people.end(), [&](const auto &person) { return hearsEveryOther(people, *person); });
    };
    ASSERT_TRUE(recordUntil(everyoneHearsEveryOther)) << "the tones did not reach every speaker";
    std::vector<std::size_t> measureFrom;
    for (const auto &person : people)
        measureFrom.push_back(person->speaker.heard.size());
    ASSERT_TRUE(recordUntil([&] {
        for (std::size_t i = 0; i < people.size(); ++i)
            if (people[i]->speaker.heard.size() < measureFrom[i] + kMeasured)
                return false;
        return true;
    }));
    double mostAboveFloor = -INFINITY;
    for (std::size_t i = 0; i < people.size(); ++i) {
        const TonePerson &person = *people[i];
        const double own = person.levelDb(person.toneHz, measureFrom[i]);
        double floor = -INFINITY;
        for (const double hz : kUnplayedHz)
            floor = std::max(floor, person.levelDb(hz, measureFrom[i]));
        mostAboveFloor = std::max(mostAboveFloor, own - floor);
        for (const auto &other : people) {
            if (other.get() != &person)
                EXPECT_GT(person.levelDb(other->toneHz, measureFrom[i]), kHeardDb)
                    << person.caller.userId << " hears " << other->caller.userId;
        }
        EXPECT_LT(own, floor + kOwnAboveFloorDb)
            << person.caller.userId << "'s own tone " << own << " dB, the floor " << floor << " dB";
    }
    RecordProperty("most_own_above_floor_db", std::to_string(mostAboveFloor));
    for (const auto &person : people) {
        person->speaker.recorder.kill();
        person->caller.process.closeWriteChannel();
        EXPECT_TRUE(person->caller.process.waitForFinished(kLimitMs));
        EXPECT_EQ(person->caller.process.exitCode(), 0) << person->caller.errors().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(People, CApiOwnToneTest, ::testing::Values(2, 3));

// With another speaker and microphone ahead of each server's defaults, the call plays and records
// on the defaults, and the sound moves when the default speaker changes mid-call.
TEST_F(CApiCallTest, TheCallTakesTheServersDefaultDevicesAndFollowsAChange)
{
    TonePerson alice(611, kToneHz[0], kDevicesAhead);
    TonePerson bob(612, kToneHz[1], kDevicesAhead);
    for (TonePerson *person : {&alice, &bob}) {
        ASSERT_TRUE(person->sound.waitUntilListening()) << person->sound.exitReport();
        ASSERT_TRUE(person->setDefaults(QStringLiteral("speaker"), QStringLiteral("microphone")));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), person->server());
        person->caller.process.setProcessEnvironment(environment);
        launch(person->caller, QStringLiteral("-"));
    }
    SinkRecording aside;
    for (TonePerson *person : {&alice, &bob}) {
        ASSERT_TRUE(person->caller.waitForLine(QStringLiteral("met"))) << person->caller.errors().toStdString();
        person->record();
    }
    aside.start(alice.server(), QStringLiteral("aside"));
    const auto hears = [](const SinkRecording &sink, const TonePerson &other, std::size_t from) {
        return sink.heard.size() >= from + kLevelBlock
               && sink.levelDb(other.toneHz, sink.heard.size() - kLevelBlock) > kHeardDb;
    };
    ASSERT_TRUE(recordUntil([&] { return hears(alice.speaker, bob, 0) && hears(bob.speaker, alice, 0); }))
        << "each default microphone is heard on the other's default speaker";
    EXPECT_LT(aside.levelDb(bob.toneHz, 0), kHeardDb) << "nothing on the speaker ahead";

    ASSERT_TRUE(alice.pactl({QStringLiteral("set-default-sink"), QStringLiteral("aside")}));
    const std::size_t changed = aside.heard.size();
    EXPECT_TRUE(recordUntil([&] { return hears(aside, bob, changed); })) << "the call follows the new default";

    for (TonePerson *person : {&alice, &bob}) {
        person->speaker.recorder.kill();
        person->caller.process.closeWriteChannel();
        EXPECT_TRUE(person->caller.process.waitForFinished(kLimitMs));
        EXPECT_EQ(person->caller.process.exitCode(), 0) << person->caller.errors().toStdString();
    }
    aside.recorder.kill();
}

}  // namespace
}  // namespace tlv::test
