#include "tests/support/TestPaths.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

// Gone, or ended and waiting for its new parent to collect it.
bool hasEnded(const QString &pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

// Ends a process the probe left behind, also when the test fails.
struct Leftover
{
    ~Leftover()
    {
        if (pid > 0)
            ::kill(pid, SIGKILL);
    }
    pid_t pid = 0;
};

struct ProbeCase
{
    const char *name;
    QStringList arguments;
};

void PrintTo(const ProbeCase &probe, std::ostream *out) { *out << probe.name; }

class ProcessGuardTest : public ::testing::TestWithParam<ProbeCase>
{
};

TEST_P(ProcessGuardTest, ServersEndWithATestProcessKilledOutright)
{
    QProcess test;
    test.start(QString::fromStdString(test_paths::built("tests/support/process_guard_probe")), GetParam().arguments);
    Leftover forked;
    QStringList fields;
    while (fields.value(0) != QStringLiteral("servers")) {
        while (!test.canReadLine())
            ASSERT_TRUE(test.waitForReadyRead(60000)) << test.readAllStandardError().toStdString();
        fields = QString::fromUtf8(test.readLine()).trimmed().split(QLatin1Char(' '));
        if (fields.value(0) == QStringLiteral("forked"))
            forked.pid = fields.value(1).toInt();
    }
    ASSERT_EQ(fields.size(), 3) << fields.join(QLatin1Char(' ')).toStdString();
    const QStringList servers = fields.mid(1);
    for (const QString &server : servers)
        ASSERT_FALSE(hasEnded(server)) << server.toStdString();

    ::kill(static_cast<pid_t>(test.processId()), SIGKILL);
    ASSERT_TRUE(test.waitForFinished(60000));

    for (const QString &server : servers)
        EXPECT_TRUE(QTest::qWaitFor([&server]() { return hasEnded(server); }, 60000)) << server.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Probes, ProcessGuardTest,
                         ::testing::Values(ProbeCase{"alone", {}},
                                           // The child holds the test's end of the guard's pipe.
                                           ProbeCase{"with_a_forked_child", {QStringLiteral("fork")}}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
