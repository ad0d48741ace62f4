// The leak suppressions of the sanitizer run (cmake/lsan-suppressions.txt) name libraries whose
// own leaks we cannot mend. A pattern too broad, or stacks deep enough to reach the library that
// called our code back, would also hide our own leaks: this runs a probe that leaks from such
// callbacks with the run's leak options (LSAN_OPTIONS, which cmake/Sanitizers.cmake gives every test).
// A pattern must also find its library's leaks when the library was unloaded before the check.
#include "tests/support/TestPaths.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

#ifdef __SANITIZE_ADDRESS__
constexpr bool kLeakSanitizer = true;
#else
constexpr bool kLeakSanitizer = false;
#endif

struct ProbeRun
{
    int exitCode = -1;
    std::string report;
};

ProbeRun runProbe(const QString &leakingCallback, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QString::fromStdString(test_paths::built("tests/sanitizer/leak_probe")), {leakingCallback});
    if (!probe.waitForFinished(120000))
        return {};
    return {probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1,
            probe.readAllStandardError().toStdString()};
}

class LeakReportTest : public ::testing::TestWithParam<const char *>
{
protected:
    void SetUp() override
    {
        if (!kLeakSanitizer)
            GTEST_SKIP() << "needs the sanitizer build (scripts/test --sanitize)";
        ASSERT_TRUE(qEnvironmentVariableIsSet("LSAN_OPTIONS")) << "run through ctest";
    }
};

TEST_F(LeakReportTest, LibrariesOwnLeaksAreSuppressed)
{
    const ProbeRun run = runProbe(QStringLiteral("none"));
    EXPECT_EQ(run.exitCode, 0) << run.report;
}

TEST_P(LeakReportTest, OurLeakFromALibraryCallbackIsReported)
{
    const ProbeRun run = runProbe(QString::fromLatin1(GetParam()));
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.report.find("leakOneObject"), std::string::npos) << run.report;
}

TEST_F(LeakReportTest, LeakOfALibraryUnloadedBeforeTheCheckIsMatchedByItsLibrary)
{
    const ProbeRun unmatched = runProbe(QStringLiteral("unloaded"));
    EXPECT_NE(unmatched.exitCode, 0);
    EXPECT_NE(unmatched.report.find("holdAndLeakOneBlockEach"), std::string::npos) << unmatched.report;

    // The run's suppressions and one for the library.
    QTemporaryDir directory;
    const QString suppressionsPath = directory.filePath(QStringLiteral("suppressions.txt"));
    QString options = qEnvironmentVariable("LSAN_OPTIONS");
    const QRegularExpression runSuppressions(QStringLiteral("(^|:)suppressions=([^:]*)"));
    QFile runFile(runSuppressions.match(options).captured(2));
    ASSERT_TRUE(runFile.open(QIODevice::ReadOnly)) << options.toStdString();
    QFile suppressions(suppressionsPath);
    ASSERT_TRUE(suppressions.open(QIODevice::WriteOnly));
    suppressions.write(runFile.readAll() + "\nleak:libsanitizer_unloaded_library.so\n");
    suppressions.close();
    options.replace(runSuppressions, QStringLiteral("\\1suppressions=") + suppressionsPath);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LSAN_OPTIONS"), options);

    const ProbeRun matched = runProbe(QStringLiteral("unloaded"), environment);
    EXPECT_EQ(matched.exitCode, 0) << matched.report;
}

INSTANTIATE_TEST_SUITE_P(Callbacks, LeakReportTest, ::testing::Values("timer", "qml", "quick", "webkit"),
                         [](const auto &info) { return std::string(info.param); });

}  // namespace
