/*
 * Sends messages through the Qt message handler and checks the line it builds and where that line
 * lands: nowhere, the about buffer, the log file or standard output. Destination, open file and
 * buffer are process-wide state behind Utils, so the fixture resets them before and after each of
 * its tests. The fixture also points the desktop folder into a temporary directory and installs
 * the handler, so that qWarning and its relatives reach it. A test picks a destination, logs, and
 * reads the result back through a separate file handle or the buffer.
 */
#include "zindle/common/LogHandler.h"
#include "zindle/common/Utils.h"

#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace {

// The elapsed time is passed in, which keeps the expected lines independent of the clock.
struct FormatCase
{
    QtMsgType type;
    const char *category;
    qint64 elapsedMs;
    const char *expected;
};

TEST(LogHandlerFormat, LineFollowsTypeAndCategory)
{
    // The stamp is in hexadecimal: 3000 ms gives bb8 and 16 ms gives 10. For debug messages the
    // one-letter category puts a space where the others show the function signature. The other
    // message types carry a word and neither stamp nor signature.
    const FormatCase cases[] = {
        {QtDebugMsg, "default", 3000, "[bb8][void F(int)]T"},
        {QtDebugMsg, "zd.network", 0, "[0][void F(int)]T"},
        {QtDebugMsg, "x", 16, "[10] T"},
        {QtDebugMsg, "xx", 16, "[10][void F(int)]T"},
        {QtWarningMsg, "default", 3000, "Warning: T"},
        {QtWarningMsg, "x", 3000, "Warning: T"},
        {QtCriticalMsg, "default", 3000, "Critical: T"},
        {QtFatalMsg, "default", 3000, "Fatal error: T"},
        {QtInfoMsg, "default", 3000, "Trace: T"},
    };
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.expected);
        const QMessageLogContext context("file.cpp", 7, "void F(int)", c.category);
        EXPECT_EQ(LogHandler::formatLine(c.type, context, QStringLiteral("T"), c.elapsedMs),
                  QString::fromLatin1(c.expected));
    }
}

TEST(LogHandlerFormat, StampIsTimeSinceLoad)
{
    // The exact stamp is unknown, so the same difference is taken before and after the call and
    // the stamp must lie between the two.
    const qint64 before = QDateTime::currentMSecsSinceEpoch() - LogHandler::appStartTime();
    Utils::logOptions().destination = LogOptions::AboutBuffer;
    Utils::logBuffer().clear();
    logMessageHandler(QtDebugMsg, QMessageLogContext("f.cpp", 1, "g()", "default"), QStringLiteral("m"));
    const qint64 after = QDateTime::currentMSecsSinceEpoch() - LogHandler::appStartTime();
    // The options outlive this test, which has no fixture to reset them.
    Utils::logOptions().destination = LogOptions::NoLog;

    const QString line = Utils::logBuffer();
    ASSERT_TRUE(line.startsWith(QLatin1Char('['))) << line.toStdString();
    bool ok = false;
    // In a line that starts with [bb8] the bracket closes at index 4, so three characters are
    // taken and read in base 16, giving 3000.
    const qint64 stamp = line.mid(1, line.indexOf(QLatin1Char(']')) - 1).toLongLong(&ok, 16);
    ASSERT_TRUE(ok);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    // The newline comes from the handler; formatLine returns the line without one.
    EXPECT_TRUE(line.endsWith(QStringLiteral("][g()]m\n"))) << line.toStdString();
}

// Runs the handler for real (installed for qDebug and friends) with the desktop directory
// pointed into a throw-away folder.
class LogHandlerTest : public ::testing::Test
{
protected:
    // The user-dirs.dirs file is where Qt looks up the desktop folder on Linux, so it has to be
    // complete and closed before a test asks for the log path. The log state is cleared before the
    // handler goes in, so no file left open by an earlier test receives a line.
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toUtf8());
        QDir().mkpath(m_home.filePath(QStringLiteral("config")));
        QDir().mkpath(desktop());
        QFile dirs(m_home.filePath(QStringLiteral("config/user-dirs.dirs")));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DESKTOP_DIR=\"" + desktop().toUtf8() + "\"\n");
        dirs.close();

        resetLog();
        m_previous = qInstallMessageHandler(logMessageHandler);
    }

    void TearDown() override
    {
        // The earlier handler returns first, so messages sent during the rest of the cleanup no
        // longer reach the one under test.
        qInstallMessageHandler(m_previous);
        resetLog();
        qputenv("XDG_CONFIG_HOME", m_savedConfigHome);
    }

    // What a fresh process starts with.
    static void resetLog()
    {
        // Dropping the stream and the file is what makes the next line choose a path and open it
        // again. Changing the destination alone keeps the file open.
        LogOptions &options = Utils::logOptions();
        options.destination = LogOptions::NoLog;
        options.stream.reset();
        options.file.reset();
        Utils::logBuffer().clear();
    }

    QString desktop() const { return m_home.filePath(QStringLiteral("Desktop")); }
    QString logFile() const { return desktop() + QStringLiteral("/zindlelog.txt"); }

    // Opens the file afresh on each call and so sees just what the handler has already flushed. A
    // missing file reads as empty.
    QByteArray logContents() const
    {
        QFile file(logFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_home;
    QByteArray m_savedConfigHome;
    QtMessageHandler m_previous = nullptr;
};

TEST_F(LogHandlerTest, NoLogDropsEverything)
{
    qDebug("dropped");
    qWarning("dropped");
    // A fatal message in this mode returns without aborting.
    logMessageHandler(QtFatalMsg, QMessageLogContext(), QStringLiteral("dropped"));
    EXPECT_FALSE(QFile::exists(logFile()));
    EXPECT_TRUE(Utils::logBuffer().isEmpty());
}

TEST_F(LogHandlerTest, FileOpensLazilyOnDesktopOwnerOnlyAndFlushesEveryLine)
{
    EXPECT_EQ(LogHandler::logFilePath(), logFile());
    Utils::logOptions().destination = LogOptions::LogFile;
    // Neither asking for the path nor choosing the destination creates the file; the first line
    // does.
    EXPECT_FALSE(QFile::exists(logFile()));

    qWarning("first");
    EXPECT_EQ(logContents(), "Warning: first\n");
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(logFile()).constData(), &status), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    qCritical("second");
    EXPECT_EQ(logContents(), "Warning: first\nCritical: second\n");
}

TEST_F(LogHandlerTest, SwitchingAwayAndBackKeepsAppending)
{
    Utils::logOptions().destination = LogOptions::LogFile;
    qWarning("before");
    Utils::logOptions().destination = LogOptions::NoLog;
    qWarning("while off");
    Utils::logOptions().destination = LogOptions::AboutBuffer;
    qWarning("in about");
    Utils::logOptions().destination = LogOptions::LogFile;
    qWarning("after");
    // Had coming back to the file opened it anew, "before" would have been truncated away.
    EXPECT_EQ(logContents(), "Warning: before\nWarning: after\n");
    EXPECT_EQ(Utils::logBuffer(), QStringLiteral("Warning: in about\n"));
}

TEST_F(LogHandlerTest, NewRunTruncatesTheFileAndMakesItOwnerOnly)
{
    {
        // The inner scope closes the file, so its line is on disk before the permissions are
        // loosened to 0644.
        QFile earlier(logFile());
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("line of an earlier run\n");
    }
    ::chmod(QFile::encodeName(logFile()).constData(), 0644);

    Utils::logOptions().destination = LogOptions::LogFile;
    // The creation mode has no effect on a file that exists already, so opening it must also
    // tighten the permissions.
    qWarning("this run");
    EXPECT_EQ(logContents(), "Warning: this run\n");
    EXPECT_EQ(QFileInfo(logFile()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

// A desktop folder that is named but missing sends the log to the home folder; when that cannot
// be written either, lines are lost quietly.
TEST_F(LogHandlerTest, MissingDesktopFolderLogsToHomeAndUnopenableFileLosesLinesQuietly)
{
    const QByteArray savedHome = qgetenv("HOME");
    const QString home = m_home.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    qputenv("HOME", QFile::encodeName(home));
    // The user-dirs.dirs file still names this folder; only the folder itself is gone.
    QDir(desktop()).removeRecursively();
    Utils::logOptions().destination = LogOptions::LogFile;
    qWarning("at home");
    const QString homeLog = home + QStringLiteral("/zindlelog.txt");
    QFile homeFile(homeLog);
    ASSERT_TRUE(homeFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(homeFile.readAll(), "Warning: at home\n");
    EXPECT_FALSE(QFile::exists(logFile()));

    // Without the reset the file already open in the home folder would take the next line, and no
    // new path would be tried.
    resetLog();
    Utils::logOptions().destination = LogOptions::LogFile;
    // This folder is never created, so the log cannot be opened there either.
    qputenv("HOME", QFile::encodeName(m_home.filePath(QStringLiteral("gone"))));
    qWarning("lost");
    qputenv("HOME", savedHome);
    EXPECT_FALSE(QFile::exists(logFile()));
}

TEST_F(LogHandlerTest, StandardOutputGetsTheLine)
{
    QTemporaryFile captured;
    ASSERT_TRUE(captured.open());
    // Text buffered earlier must leave before the descriptor is switched, or it would end up in
    // the captured file. The second flush does the same for the line under test before the switch
    // back. Nothing is asserted in between because gtest prints to standard output too.
    fflush(stdout);
    const int savedStdout = ::dup(STDOUT_FILENO);
    ::dup2(captured.handle(), STDOUT_FILENO);
    Utils::logOptions().destination = LogOptions::StandardOutput;
    qWarning("to stdout");
    fflush(stdout);
    ::dup2(savedStdout, STDOUT_FILENO);
    ::close(savedStdout);

    // The duplicated descriptor shares its offset with this file, so after the write it stands at
    // the end.
    captured.seek(0);
    EXPECT_EQ(captured.readAll(), "Warning: to stdout\n");
}

TEST_F(LogHandlerTest, FatalAbortsAfterTheLineIsWritten)
{
    Utils::logOptions().destination = LogOptions::LogFile;
    // The handler aborts in a child process, and the parent then reads the file the child wrote.
    // The empty pattern accepts whatever the child prints.
    EXPECT_DEATH(logMessageHandler(QtFatalMsg, QMessageLogContext(), QStringLiteral("the end")), "");
    EXPECT_EQ(logContents(), "Fatal error: the end\n");
}

TEST_F(LogHandlerTest, EightThreadsWriteOnlyWholeLines)
{
    Utils::logOptions().destination = LogOptions::LogFile;
    const int threads = 8;
    const int linesPerThread = 2000;
    // Long enough to make torn writes likely to show, and without spaces, so that a whole line
    // splits into exactly three fields.
    const QString payload(200, QLatin1Char('p'));
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([t, &payload] {
            for (int i = 0; i < linesPerThread; ++i)
                qWarning("%d %s", t, qPrintable(payload));
        });
    for (std::thread &writer : writers)
        writer.join();

    const QList<QByteArray> lines = logContents().split('\n');
    // 8 threads times 2000 lines make 16000, and the split adds one empty piece after the last
    // newline.
    ASSERT_EQ(lines.size(), threads * linesPerThread + 1);
    QVector<int> perThread(threads);
    for (int i = 0; i < lines.size() - 1; ++i) {
        const QList<QByteArray> fields = lines[i].split(' ');
        ASSERT_EQ(fields.size(), 3) << lines[i].toStdString();
        ASSERT_EQ(fields[0], "Warning:");
        ASSERT_EQ(fields[2], payload.toLatin1());
        ++perThread[fields[1].toInt()];
    }
    // Counting by thread catches a lost line that a doubled line of another thread would hide in
    // the total.
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(perThread[t], linesPerThread);
}

} // namespace
