// The leak suppressions of the sanitizer run (cmake/lsan-suppressions.txt) name libraries whose
// own leaks we cannot mend. A pattern too broad, or stacks deep enough to reach the library that
// called our code back, would also hide our own leaks: this runs a probe that leaks from such
// callbacks with the run's leak options (LSAN_OPTIONS, which cmake/Sanitizers.cmake gives every test).
#include "tests/support/TestPaths.h"

#include <QProcess>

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

ProbeRun runProbe(const QString &leakingCallback)
{
    QProcess probe;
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

INSTANTIATE_TEST_SUITE_P(Callbacks, LeakReportTest, ::testing::Values("timer", "qml", "quick", "webkit"),
                         [](const auto &info) { return std::string(info.param); });

}  // namespace
