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

TEST(ProcessGuardTest, ServersEndWithATestProcessKilledOutright)
{
    QProcess test;
    test.start(QStringLiteral(PROCESS_GUARD_PROBE), QStringList());
    ASSERT_TRUE(test.waitForReadyRead(60000)) << test.readAllStandardError().toStdString();
    const QStringList fields = QString::fromUtf8(test.readLine()).trimmed().split(QLatin1Char(' '));
    ASSERT_EQ(fields.size(), 3) << fields.join(QLatin1Char(' ')).toStdString();
    const QStringList servers = fields.mid(1);
    for (const QString &server : servers)
        ASSERT_FALSE(hasEnded(server)) << server.toStdString();

    ::kill(static_cast<pid_t>(test.processId()), SIGKILL);
    ASSERT_TRUE(test.waitForFinished(60000));

    for (const QString &server : servers)
        EXPECT_TRUE(QTest::qWaitFor([&server]() { return hasEnded(server); }, 60000)) << server.toStdString();
}

}  // namespace
