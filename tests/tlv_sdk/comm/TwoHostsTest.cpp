/*
 * Starts the probe program, kills it once it has printed its namespace names, and checks that a
 * new TwoHosts in this process removes what it left behind. The names are checked before create()
 * too, so that their absence afterwards is due to the sweep.
 */
#include "tests/tlv_sdk/comm/TwoHosts.h"

#include "tests/support/GuardedProcess.h"
#include "tests/support/TestPaths.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <signal.h>

namespace tlv::test {
namespace {

bool namespaceExists(const QString& name) { return QFile::exists(QStringLiteral("/run/netns/") + name); }

// A test process killed outright never runs the destructor: the next test's hosts remove its
// namespaces.
TEST(TwoHostsTest, NamespacesOfAKilledTestGoWithTheNextHosts) {
    GuardedProcess probe;
    probe.start(QString::fromStdString(test_paths::built("tests/tlv_sdk/comm/two_hosts_probe")), QStringList());
    ASSERT_TRUE(probe.waitForReadyRead(-1)) << probe.errorString().toStdString();
    const QString told = QString::fromLocal8Bit(probe.readLine()).trimmed();
    // The probe prints this word when its own create() failed, for instance for lack of rights.
    if (told.startsWith(QStringLiteral("cannot ")))
        GTEST_SKIP() << "network namespaces cannot be made here: " << told.toStdString();
    const QStringList names = told.split(QLatin1Char(' '));
    ASSERT_EQ(names.size(), 2) << told.toStdString();
    ::kill(static_cast<pid_t>(probe.processId()), SIGKILL);
    // Waiting also reaps the child. A dead but unreaped process still answers kill(pid, 0), so
    // create() would take it for running and keep its namespaces.
    ASSERT_TRUE(probe.waitForFinished(-1));
    ASSERT_TRUE(namespaceExists(names[0]) && namespaceExists(names[1]));

    TwoHosts hosts;
    ASSERT_TRUE(hosts.create()) << hosts.reason();
    EXPECT_FALSE(namespaceExists(names[0]));
    EXPECT_FALSE(namespaceExists(names[1]));
}

}  // namespace
}  // namespace tlv::test
