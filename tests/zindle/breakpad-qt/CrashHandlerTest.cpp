// The crash handler in a helper process that really crashes: the dump it leaves, the reporter
// it starts, and the real reporter uploading that dump.
#include "tests/support/HttpsStub.h"
#include "tests/support/Multipart.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestPaths.h"
#include "tests/zindle/breakpad-qt/MinidumpReader.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>

#include <csignal>
#include <functional>

namespace {

// Tests the condition before the deadline, so one that already holds succeeds even with no time
// left, and a last sleep that overruns the limit is still followed by one more look.
bool waitFor(const std::function<bool()> &condition, int milliseconds = 60000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// Permission bits alone, without the file type. A path that cannot be examined gives 0, which
// matches neither 0600 nor 0700, so a missing file fails the comparison.
mode_t modeOf(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 0777 : 0;
}

struct CrashCase
{
    // Serves three times: as the helper's third argument, as the printed parameter and as the end
    // of the test's name, where GoogleTest accepts only letters, digits and underscores.
    const char *how;
    // Compared both with the signal that ended the helper and with the exception code in the dump.
    int signal; // 0: no crash, a dump on request
};

// GoogleTest finds this by argument-dependent lookup and prints "segv" instead of the struct's raw
// bytes.
void PrintTo(const CrashCase &crash, std::ostream *out) { *out << crash.how; }

#ifdef __SANITIZE_ADDRESS__
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
// Under AddressSanitizer its own fault handler takes the helper's deliberate crash and ends the
// process with its report, before the crash handler can write a dump.
constexpr const char *kFaultsTakenBySanitizer =
    "AddressSanitizer handles the deliberate fault itself; the crash handler never runs";
// A dump copies each thread's whole stack, whose guard zones around locals AddressSanitizer
// poisons: its check of the write stops the helper.
constexpr const char *kStacksPoisonedBySanitizer =
    "AddressSanitizer stops the dump's copy of the threads' stacks at their poisoned guard zones";

class CrashHandlerTest : public ::testing::TestWithParam<CrashCase>
{
protected:
    // A fatal failure here keeps the test body from running without a usable directory.
    void SetUp() override { ASSERT_TRUE(m_work.isValid()); }

    // The fixture never creates this directory, so the mode the test finds on it was set during
    // the helper's run.
    QString dumpDirectory() const { return m_work.filePath(QStringLiteral("user/dumps")); }

    // A reporter that records its arguments, one a line after their number.
    QString fakeReporter()
    {
        const QString script = m_work.filePath(QStringLiteral("reporter.sh"));
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The arguments go to a temporary name first and are then renamed, so once
        // "reporter.sh.args" exists it is complete and can be read without another wait. Called
        // with /d/x.dmp, the script leaves the lines "1" and "/d/x.dmp".
        file.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n");
        // Closing flushes the script and must come before it is run: Linux refuses to execute a
        // file that is still open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return script;
    }

    // Runs the helper to its end and leaves its output, signal and end time in the members, which
    // the checks below read. The failure to finish is an EXPECT because a fatal assertion cannot
    // be used in a function that returns a value.
    QProcess::ExitStatus runHelper(const QString &reporter, const char *how,
                                   const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        // To a file, not a pipe: the detached reporter writes there after the helper is gone.
        const QString output = m_work.filePath(QStringLiteral("helper-output.txt"));
        QProcess helper;
        helper.setProcessEnvironment(environment);
        helper.setProcessChannelMode(QProcess::MergedChannels);
        helper.setStandardOutputFile(output);
        helper.start(QString::fromStdString(test_paths::built("tests/zindle/breakpad-qt/crash_helper")),
                     {dumpDirectory(), reporter, QString::fromLatin1(how)});
        EXPECT_TRUE(helper.waitForFinished(60000));
        // Taken before the output is read, so that reading does not count towards the time from
        // crash to end.
        m_helperEnded = monotonicNanoseconds();
        QFile outputFile(output);
        if (outputFile.open(QIODevice::ReadOnly))
            m_helperOutput = outputFile.readAll();
        // After a crash QProcess gives the signal number as the exit code on Unix, 11 for SIGSEGV
        // on Linux. A normal exit is recorded as 0 whatever code it returned.
        m_helperSignal = helper.exitStatus() == QProcess::CrashExit ? helper.exitCode() : 0;
        return helper.exitStatus();
    }

    QStringList dumps() const
    {
        return QDir(dumpDirectory()).entryList({QStringLiteral("*.dmp")}, QDir::Files);
    }

    // The helper's threads as it listed them just before the crash, "<tid> <name>" in order.
    QStringList helperThreads() const
    {
        QStringList threads;
        for (const QByteArray &line : m_helperOutput.split('\n')) {
            if (line.startsWith("thread "))
                threads.append(QString::fromUtf8(line.mid(7)));
        }
        // Sorted as text, so 1000 comes before 999. The test sorts the dump's threads as the same
        // kind of string, which makes the two lists comparable.
        threads.sort();
        return threads;
    }

    // From the helper's last step before the crash to the test seeing it end.
    qint64 millisecondsFromCrashToEnd() const
    {
        // The number starts 9 characters on, after "crashing ". Without that line the start counts
        // as 0 and the result is the whole monotonic time, which exceeds the limit instead of
        // passing unnoticed.
        const int at = m_helperOutput.indexOf("crashing ");
        const qint64 crashed = at < 0 ? 0 : m_helperOutput.mid(at + 9).split('\n').first().toLongLong();
        return (m_helperEnded - crashed) / 1000000;
    }

    // The monotonic clock is shared by all processes of the machine, so the helper's printed time
    // can be subtracted from one taken here.
    static qint64 monotonicNanoseconds()
    {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    QTemporaryDir m_work;
    QByteArray m_helperOutput;
    int m_helperSignal = 0;
    qint64 m_helperEnded = 0;
};

TEST_P(CrashHandlerTest, DumpIsWrittenReadableAndHandedToTheReporter)
{
    const CrashCase crash = GetParam();
    if (kSanitized)
        GTEST_SKIP() << (crash.signal != 0 ? kFaultsTakenBySanitizer : kStacksPoisonedBySanitizer);
    const QString reporter = fakeReporter();
    const QProcess::ExitStatus status = runHelper(reporter, crash.how);
    EXPECT_EQ(status, crash.signal ? QProcess::CrashExit : QProcess::NormalExit) << m_helperOutput.toStdString();
    EXPECT_EQ(m_helperSignal, crash.signal);

    const QString argsPath = reporter + QStringLiteral(".args");
    // The reporter runs detached and may finish after the helper has ended, so its file has to be
    // waited for.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(argsPath); })) << m_helperOutput.toStdString();
    QFile argsFile(argsPath);
    ASSERT_TRUE(argsFile.open(QIODevice::ReadOnly));
    const QStringList args = QString::fromUtf8(argsFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The split drops the empty piece after the last newline, which leaves the argument count and
    // the one argument.
    ASSERT_EQ(args.size(), 2);
    EXPECT_EQ(args[0], QStringLiteral("1"));
    // The name must be a lower-case version 4 UUID. The directory is escaped because its
    // characters would otherwise act as pattern syntax.
    const QRegularExpression expectedPath(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(dumpDirectory()) + QStringLiteral("/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.dmp")));
    EXPECT_TRUE(expectedPath.match(args[1]).hasMatch()) << args[1].toStdString();

    ASSERT_TRUE(QFile::exists(args[1]));
    EXPECT_EQ(dumps().size(), 1);
    EXPECT_EQ(modeOf(args[1]), 0600u);
    EXPECT_EQ(modeOf(dumpDirectory()), 0700u);

    QFile dumpFile(args[1]);
    ASSERT_TRUE(dumpFile.open(QIODevice::ReadOnly));
    const ParsedDump dump = parseMinidump(dumpFile.readAll());
    ASSERT_TRUE(dump.error.isEmpty()) << dump.error.toStdString();
    // For "write" the expected signal is 0, so a dump on request must carry exception code 0.
    EXPECT_EQ(dump.exceptionCode, quint32(crash.signal));
    // Every thread is there by its name, those that block every signal included.
    const QStringList threads = helperThreads();
    // The main thread and the three the helper starts.
    EXPECT_EQ(threads.size(), 4) << m_helperOutput.toStdString();
    QStringList dumped;
    for (const DumpThread &thread : dump.threads)
        dumped.append(QStringLiteral("%1 %2").arg(thread.id).arg(thread.name));
    dumped.sort();
    EXPECT_EQ(dumped.join(QStringLiteral(", ")).toStdString(), threads.join(QStringLiteral(", ")).toStdString());
    // No wait for threads that never answer: the process ends at once.
    if (crash.signal) {
        // Measured for crashes alone: after "write" the helper lives on until its spinning thread
        // has moved.
        const qint64 milliseconds = millisecondsFromCrashToEnd();
        RecordProperty("crash_to_end_ms", int(milliseconds));
        EXPECT_LT(milliseconds, 1000);
    }

    const DumpThread *crashed = dump.thread(dump.exceptionThreadId);
    // Fatal, since the following checks dereference the pointer. The exception must name a thread
    // that is in the dump's own list.
    ASSERT_NE(crashed, nullptr);
    EXPECT_EQ(crashed->rip, dump.exceptionRip);
    EXPECT_NE(crashed->rip, 0u);
    EXPECT_GE(crashed->rsp, crashed->stackStart);
    // The end is exclusive: a stack pointer just past the copied bytes would leave nothing of the
    // stack to read.
    EXPECT_LT(crashed->rsp, crashed->stackStart + quint64(crashed->stack.size()));
    for (const DumpThread &thread : dump.threads) {
        SCOPED_TRACE(thread.id);
        EXPECT_GE(thread.rsp, thread.stackStart);
        EXPECT_LT(thread.rsp, thread.stackStart + quint64(thread.stack.size()));
    }

    const DumpModule *code = dump.moduleHolding(crashed->rip);
    ASSERT_NE(code, nullptr);
    // The null write is the case with a known place: fault address 0, in the helper's own code.
    // For the others it is enough that some module holds the instruction pointer.
    if (crash.signal == SIGSEGV) {
        EXPECT_EQ(dump.exceptionAddress, 0u);
        EXPECT_TRUE(code->name.endsWith(QStringLiteral("/crash_helper"))) << code->name.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, CrashHandlerTest,
                         ::testing::Values(CrashCase{"segv", SIGSEGV}, CrashCase{"abort", SIGABRT}, CrashCase{"write", 0}),
                         [](const auto &info) { return std::string(info.param.how); });

// Borrows the fixture's helper functions for a test without a parameter, so GetParam() must not be
// called in it.
class CrashUploadTest : public CrashHandlerTest
{
};

TEST_F(CrashUploadTest, RealReporterUploadsTheDumpBytes)
{
    if (kSanitized)
        GTEST_SKIP() << kFaultsTakenBySanitizer;
    const TestCa authority(m_work.path(), QStringLiteral("collector"));
    ASSERT_TRUE(authority.isValid());
    HttpsStub collector(authority, m_work.filePath(QStringLiteral("requests.jsonl")));
    ASSERT_TRUE(collector.start());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The helper starts the reporter, not the test, so these settings travel through the
    // environment given to the helper.
    environment.insert(QStringLiteral("CRASHFERRY_HOST"), collector.hostAndPort());
    environment.insert(QStringLiteral("CRASHFERRY_CA_FILE"), authority.caCertificatePath());
    const QString crashferry = QString::fromStdString(test_paths::built("crashferry/crashferry"));
    EXPECT_EQ(runHelper(crashferry, "segv", environment), QProcess::CrashExit);

    // The upload can arrive after the helper's end, and the collector's record is the sign that it
    // did.
    ASSERT_TRUE(waitFor([&] { return !collector.requests().isEmpty(); })) << m_helperOutput.toStdString();
    const QStringList written = dumps();
    ASSERT_EQ(written.size(), 1);
    QFile dumpFile(QDir(dumpDirectory()).filePath(written.first()));
    ASSERT_TRUE(dumpFile.open(QIODevice::ReadOnly));
    const QByteArray dump = dumpFile.readAll();

    const QList<RecordedRequest> requests = collector.requests();
    ASSERT_EQ(requests.size(), 1);
    const QList<MultipartPart> parts = parseMultipart(requests[0].header("Content-Type"), requests[0].body);
    ASSERT_FALSE(parts.isEmpty());
    EXPECT_TRUE(parts[0].header("Content-Disposition").endsWith("filename=\"" + written.first().toLatin1() + "\""));
    // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes and not the binary
    // contents.
    EXPECT_TRUE(parts[0].body == dump) << "the collector got " << parts[0].body.size() << " bytes of " << dump.size();
}

} // namespace
