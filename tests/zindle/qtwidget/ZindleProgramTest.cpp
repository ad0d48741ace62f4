// The real zindle binary: informational options, the hand-over to a running instance and the
// end of the desktop session.
#include "tests/zindle/qtwidget/ZindleProgram.h"
#include "zindle/qtwidget/CommandLine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// An unreadable or missing file reads as an empty string.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(ZindleProgramTest, HelpPrintsTheUsageAloneAndExitsZero)
{
    ZindleHome home;
    ZindleProgram program(home);
    // Both options are given to show that help wins: the output is the usage alone, and the report
    // that --version writes does not appear.
    program.start({QStringLiteral("--version"), QStringLiteral("--help")});
    ASSERT_EQ(program.waitForExit(), 0);
    EXPECT_EQ(program.output().toStdString(), CommandLine::usageText().toStdString());
    EXPECT_TRUE(program.output().startsWith(QStringLiteral("Usage: zindle [options]\n\nPersistent group chat")));
    EXPECT_FALSE(QFile::exists(home.path() + QStringLiteral("/zindlelog.txt")));
}

TEST(ZindleProgramTest, VersionReplacesTheReportInTheWorkingDirectoryAndAddsTheEngines)
{
    ZindleHome home;
    const QString reportPath = home.path() + QStringLiteral("/zindlelog.txt");
    // Two runs in one home: a report that was appended to would hold eight lines, not the four
    // expected below.
    for (int run = 0; run < 2; ++run) {
        ZindleProgram program(home);
        program.start({QStringLiteral("--version")});
        ASSERT_EQ(program.waitForExit(), 0) << program.output().toStdString();
    }
    // Empty parts are skipped, so a newline at the end does not count as a line.
    const QStringList lines = readFile(reportPath).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.at(0), QStringLiteral("Zindle:\t\t2.2.1361"));
    // QT_VERSION_STR is fixed when compiling, while qVersion() in the next check names the library
    // loaded at run time.
    EXPECT_EQ(lines.at(1), QStringLiteral("Compiled Qt:\t\t" QT_VERSION_STR));
    EXPECT_EQ(lines.at(2), QStringLiteral("Using Qt:\t\t") + QString::fromLatin1(qVersion()));
    // The engine's own answer, not an empty one.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Video version:\t\t\\d+(\\.\\d+)+$")).match(lines.at(3)).hasMatch())
        << lines.at(3).toStdString();
}

TEST(ZindleProgramTest, HumansPrintsTheNoteAndExitsZero)
{
    ZindleHome home;
    ZindleProgram program(home);
    program.start({QStringLiteral("--humans")});
    ASSERT_EQ(program.waitForExit(), 0);
    EXPECT_TRUE(program.output().contains(QStringLiteral("humans")));
}

// The default (X11) platform with no display: the informational options still answer, and a
// plain start says why it cannot open a window.
TEST(ZindleProgramTest, WithoutADisplayOptionsAnswerAndAStartSaysWhy)
{
    ZindleHome home;
    // The home's environment asks for the offscreen platform and passes on the test's own display
    // variables, so all three are removed.
    auto withoutDisplay = [&](ZindleProgram &program) {
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            program.unsetVariable(QString::fromLatin1(name));
    };
    ZindleProgram help(home);
    withoutDisplay(help);
    help.start({QStringLiteral("--help")});
    ASSERT_EQ(help.waitForExit(), 0) << help.output().toStdString();
    EXPECT_EQ(help.output().toStdString(), CommandLine::usageText().toStdString());

    ZindleProgram version(home);
    withoutDisplay(version);
    version.start({QStringLiteral("--version")});
    EXPECT_EQ(version.waitForExit(), 0) << version.output().toStdString();

    ZindleProgram client(home);
    withoutDisplay(client);
    client.start({});
    // A start without a display ends by itself with 1; -1 would mean a crash or a timeout.
    EXPECT_EQ(client.waitForExit(), 1);
    EXPECT_TRUE(client.output().contains(QStringLiteral("no display"))) << client.output().toStdString();
}

// A first client that has shown its sign-in window.
class RunningClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests follow the client through its log text, which --debug lets them read from the
        // output.
        m_first.start({QStringLiteral("--debug")});
        ASSERT_TRUE(m_first.waitForOutput(QStringLiteral("created widgets"))) << m_first.output().toStdString();
    }

    // Declared before m_first, which takes its environment from it, and so destroyed after that
    // process has been stopped.
    ZindleHome m_home;
    ZindleProgram m_first{m_home};
};

TEST_F(RunningClientTest, SecondStartBringsTheFirstForwardAndExitsZero)
{
    // Sharing the home means sharing the runtime directory, where the second start finds the first
    // one's socket.
    ZindleProgram second(m_home);
    second.start({QStringLiteral("--debug")});
    EXPECT_EQ(second.waitForExit(), 0);
    // The second start must end without having built a window of its own.
    EXPECT_FALSE(second.output().contains(QStringLiteral("created widgets")));
    // Seen in the first client's output, so the request really arrived there.
    EXPECT_TRUE(m_first.waitForOutput(QStringLiteral("bringing to the front ZinLogin")));
    EXPECT_TRUE(m_first.isRunning());
}

TEST_F(RunningClientTest, InformationalOptionsAnswerInsteadOfHandingOver)
{
    ZindleProgram second(m_home);
    second.start({QStringLiteral("--help")});
    EXPECT_EQ(second.waitForExit(), 0);
    EXPECT_EQ(second.output().toStdString(), CommandLine::usageText().toStdString());
    // The first client must not have been disturbed: help is answered by the second process alone.
    EXPECT_FALSE(m_first.output().contains(QStringLiteral("bringing to the front")));
}

TEST_F(RunningClientTest, DetachStartsASecondClient)
{
    ZindleProgram second(m_home);
    second.start({QStringLiteral("--detach"), QStringLiteral("--debug")});
    // Both clients use the same home, so without --detach this start would hand over and exit, as
    // in the test of the second start.
    EXPECT_TRUE(second.waitForOutput(QStringLiteral("created widgets"))) << second.output().toStdString();
    EXPECT_TRUE(second.isRunning());
    EXPECT_TRUE(m_first.isRunning());
}

TEST_F(RunningClientTest, SessionEndQuitsCleanly)
{
    m_first.terminate();
    // Zero shows the client handled the terminate request and left its event loop in order; death
    // by the signal would give -1.
    EXPECT_EQ(m_first.waitForExit(), 0);
    EXPECT_TRUE(m_first.output().contains(QStringLiteral("bbbbb quitting")));
    // The sign-in dialog, still open, goes before the application.
    EXPECT_TRUE(m_first.output().contains(QStringLiteral("deleting ZinLogin")));
    EXPECT_TRUE(m_first.output().contains(QStringLiteral("exiting with 0")));
}

TEST(ZindleProgramTest, InstanceThatNeverAnswersMeansExitOneAfterFiveSeconds)
{
    ZindleHome home;
    // Occupies the path where the program looks for a running instance, but never replies to
    // whoever connects.
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(home.runtimeDirectory() + QStringLiteral("/zindle-instance")));
    ZindleProgram program(home);
    QElapsedTimer clock;
    clock.start();
    program.start({});
    EXPECT_EQ(program.waitForExit(), 1);
    // Only the lower bound is checked here, so a slow machine does not fail the test; the upper
    // one is waitForExit()'s own limit of a minute.
    EXPECT_GE(clock.elapsed(), 5000);
}

TEST(ZindleProgramTest, RuntimeFolderTooLongForTheInstanceSocketIsAnErrorNotAnotherInstance)
{
    ZindleHome home;
    // Its socket's path, "<runtime>/zindle-instance", is a byte longer than a socket's may be.
    const int runtimeLength = 108 - int(QStringLiteral("/zindle-instance").size());
    // Leaves room for the slash and at least one letter, so the home's path may have at most 90
    // characters.
    ASSERT_LT(home.path().size() + 1, runtimeLength) << "the temporary folder's path is too long for this test";
    // Pads the folder's name to the exact length. With a home path of 20 characters: 92 - 20 - 1 =
    // 71 letters, so 20 + 1 + 71 = 92, and 108 with the suffix.
    const QString runtime
        = home.path() + QLatin1Char('/') + QString(runtimeLength - home.path().size() - 1, QLatin1Char('r'));
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString socketPath = runtime + QStringLiteral("/zindle-instance");

    ZindleProgram program(home);
    // Replaces the short runtime directory that the home's environment had set.
    program.setVariable(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    program.start({QStringLiteral("--debug")});
    EXPECT_EQ(program.waitForExit(), 1);
    EXPECT_TRUE(program.output().contains(
        QStringLiteral("zindle: the single-instance socket path is too long (108 bytes, at most 107): ") + socketPath))
        << program.output().toStdString();
    // A socket that cannot be used must not be taken for "no other instance", which would open a
    // second client.
    EXPECT_FALSE(program.output().contains(QStringLiteral("created widgets")));
}

} // namespace
