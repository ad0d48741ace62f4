#include "zindle/common/ConnectivityManager.h"
#include "tests/zindle/support/MessageLog.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Durations far apart, so the order of events does not depend on timer precision.
ConnectivityManager::Timings testTimings()
{
    ConnectivityManager::Timings timings;
    timings.probeMs = 200;
    timings.reconnectMs = 400;
    timings.firstDelayMs = 1000;
    timings.minDelayMs = 300;
    timings.delaySpanMs = 1;
    return timings;
}

// Records the manager's signals in the order they come, with the time since creation.
class ConnectivityManagerTest : public ::testing::Test
{
protected:
    ConnectivityManagerTest()
        : m_manager(testTimings(), [] { return quint32(0); })
    {
        m_clock.start();
        QObject::connect(&m_manager, &ConnectivityManager::reconnect, [this] { record("reconnect"); });
        QObject::connect(&m_manager, &ConnectivityManager::delayTimedOut, [this] {
            record("delayTimedOut");
            reconnectingAfterDelay = m_manager.inReconnectingState();
        });
        QObject::connect(&m_manager, &ConnectivityManager::probeTimedOut, [this] { record("probeTimedOut"); });
    }

    void record(const QString &event)
    {
        events << event;
        times << m_clock.elapsed();
    }

    // Waits until the event has come count times, or a generous time has passed.
    bool waitFor(const QString &event, int count = 1)
    {
        return QTest::qWaitFor([&] { return events.count(event) >= count; }, 5000);
    }

    qint64 timeOf(const QString &event) const { return times.value(events.indexOf(event), -1); }

    ConnectivityManager m_manager;
    QElapsedTimer m_clock;
    QStringList events;
    QList<qint64> times;
    bool reconnectingAfterDelay = false;
};

TEST_F(ConnectivityManagerTest, BackOffAnnouncesOfflineThenReconnectsOnce)
{
    m_manager.reconnectWithDelay();
    EXPECT_FALSE(m_manager.inReconnectingState());
    QTest::qWait(100);
    m_manager.reconnectWithDelay(); // a back-off is already running

    ASSERT_TRUE(waitFor("reconnect"));
    QTest::qWait(500); // past where a second cycle would end
    EXPECT_EQ(events, QStringList({"delayTimedOut", "reconnect"}));
    EXPECT_TRUE(reconnectingAfterDelay);
    EXPECT_FALSE(m_manager.inReconnectingState());
    // Timed from the first call: 300 ms back-off, then the 400 ms pause (Qt's timers may
    // fire a few per cent early).
    EXPECT_GE(timeOf("delayTimedOut"), 270);
    EXPECT_GE(timeOf("reconnect") - timeOf("delayTimedOut"), 360);
}

TEST(ConnectivityManagerPauseTest, BackOffDoesNotRestartARunningPause)
{
    // The back-off ends inside the pause; long durations keep the two outcomes far apart
    // on a busy machine.
    ConnectivityManager::Timings timings = testTimings();
    timings.reconnectMs = 1000;
    timings.minDelayMs = 900;
    ConnectivityManager manager(timings, [] { return quint32(0); });
    QStringList events;
    QObject::connect(&manager, &ConnectivityManager::delayTimedOut, [&] { events << "delayTimedOut"; });
    QObject::connect(&manager, &ConnectivityManager::reconnect, [&] { events << "reconnect"; });
    QElapsedTimer clock;
    clock.start();

    manager.startReconnectTimer();
    manager.reconnectWithDelay();

    ASSERT_TRUE(QTest::qWaitFor([&] { return events.contains("reconnect"); }, 5000));
    EXPECT_EQ(events, QStringList({"delayTimedOut", "reconnect"}));
    // The pause started at 0 ends at 1000; a restarted one would end at 1900.
    EXPECT_LT(clock.elapsed(), 1500);
}

TEST_F(ConnectivityManagerTest, ProbeRestartsAndFiresOnceAfterSilence)
{
    m_manager.startOnlineProbeTimer();
    QTest::qWait(100);
    m_manager.startOnlineProbeTimer();

    ASSERT_TRUE(waitFor("reconnect"));
    QTest::qWait(300);
    EXPECT_EQ(events, QStringList({"probeTimedOut", "reconnect"}));
    // Restarted at 100 ms: about 300 ms, where the first start alone gives 200 ms.
    EXPECT_GE(timeOf("reconnect"), 270);
}

TEST_F(ConnectivityManagerTest, TrafficOrCancellingStopsTheAttempt)
{
    m_manager.startOnlineProbeTimer();
    QTest::qWait(100);
    m_manager.cancelOnlineProbeTimer();

    m_manager.reconnectWithDelay();
    ASSERT_TRUE(waitFor("delayTimedOut"));
    EXPECT_TRUE(m_manager.inReconnectingState());
    m_manager.cancelReconnectionTimer();
    EXPECT_FALSE(m_manager.inReconnectingState());
    QTest::qWait(600);
    EXPECT_EQ(events, QStringList({"delayTimedOut"}));

    // A later error starts a new cycle.
    m_manager.reconnectWithDelay();
    ASSERT_TRUE(waitFor("reconnect"));
    EXPECT_EQ(events, QStringList({"delayTimedOut", "delayTimedOut", "reconnect"}));
}

TEST(ConnectivityManagerDelay, BackOffIsMinimumPlusTheRandomDrawModuloTheSpan)
{
    const struct {
        quint32 draw;
        const char *expected;
    } cases[] = {
        {0, "starting delay timer with  500  ms"},
        {12345, "starting delay timer with  845  ms"},
        {2999, "starting delay timer with  3499  ms"},
        {0xffffffffu, "starting delay timer with  2795  ms"},
    };
    for (const auto &c : cases) {
        MessageLog log;
        ConnectivityManager manager(ConnectivityManager::Timings(), [&c] { return c.draw; });
        manager.reconnectWithDelay();
        EXPECT_TRUE(log.contains(QtDebugMsg, QString::fromLatin1(c.expected))) << c.draw;
    }
}

} // namespace
