// Qt's bearer thread at rest: once the interface polls are stopped nothing wakes it while the
// network stays as it is, though an online watcher and a network access manager exist. A
// process of its own: the poll period is read once, when the first watcher starts polling.
#include "zindle/common/OnlineStatus.h"

#include "tests/tlv_sdk/support/ThreadSwitches.h"

#include <QNetworkAccessManager>
#include <QNetworkConfigurationManager>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const std::string bearerThread = "Qt bearer threa";

TEST(OnlineStatusPollTest, TheBearerThreadSleepsOnceInterfacePollsAreStopped)
{
    OnlineStatus::stopInterfacePolls();
    OnlineStatus status;
    QNetworkAccessManager manager;
    const tlv::test::ProcessThreads process;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !process.named(bearerThread).empty(); }));
    // A look at the interfaces, asked for, ends.
    QNetworkConfigurationManager configurations;
    QSignalSpy looked(&configurations, &QNetworkConfigurationManager::updateCompleted);
    configurations.updateConfigurations();
    ASSERT_TRUE(looked.wait(60000));
    const std::set<pid_t> threads = process.named(bearerThread);
    // Its end may be announced by the look made at start, when that ended after this one was
    // asked for, which then still runs: count from when the thread waits with nothing left to do.
    ASSERT_TRUE(QTest::qWaitFor([&] { return process.allIdleInPoll(threads); }, 60000));
    const std::uint64_t before = process.contextSwitches(threads);
    // Longer than Qt's poll period of 10 s.
    QTest::qWait(11000);
    EXPECT_EQ(process.contextSwitches(threads), before) << status.description().toStdString();
}

} // namespace
