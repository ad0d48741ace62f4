#include "zindle/qtwidget/IdleTime.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Answers with whatever the test set; the desktop's boundary, which has no peer in a test.
class ScriptedIdleSource : public IdleSource
{
public:
    explicit ScriptedIdleSource(qint64 &milliseconds, bool &answers) : m_milliseconds(milliseconds), m_answers(answers) {}
    bool idleMilliseconds(qint64 &milliseconds) override
    {
        if (m_answers)
            milliseconds = m_milliseconds;
        return m_answers;
    }

private:
    qint64 &m_milliseconds;
    bool &m_answers;
};

// The desktop as time passes without input since the last touch; counts the readings.
class ElapsingIdleSource : public IdleSource
{
public:
    explicit ElapsingIdleSource(QElapsedTimer &sinceInput, int &readings) : m_sinceInput(sinceInput), m_readings(readings) {}
    bool idleMilliseconds(qint64 &milliseconds) override
    {
        ++m_readings;
        milliseconds = m_sinceInput.elapsed();
        return true;
    }

private:
    QElapsedTimer &m_sinceInput;
    int &m_readings;
};

// An active user is not polled for: the desktop is read when the threshold can have been
// crossed, and each second while the user is idle, so the return is still seen at once.
TEST(IdleTimeWatching, ReadsTheDesktopWhenTheThresholdIsDueAndPollsOnlyWhileIdle)
{
    QElapsedTimer sinceInput;
    sinceInput.start();
    int readings = 0;
    IdleTime idleTime(std::make_unique<ElapsingIdleSource>(sinceInput, readings));
    QSignalSpy changes(&idleTime, &IdleTime::idleChanged);
    idleTime.setIdleTimeout(5000);
    idleTime.setWatching(true);
    EXPECT_EQ(readings, 1);

    ASSERT_TRUE(changes.wait(15000));
    EXPECT_TRUE(idleTime.idle());
    EXPECT_GT(sinceInput.elapsed(), 5000);
    // Polled each second, this would have taken six readings.
    EXPECT_LE(readings, 3);

    sinceInput.restart();
    ASSERT_TRUE(changes.wait(5000));
    EXPECT_FALSE(idleTime.idle());
    idleTime.setWatching(false);
}

class IdleTimeTest : public ::testing::Test
{
protected:
    qint64 m_idleFor = 0;
    bool m_answers = true;
    IdleTime m_idleTime{std::make_unique<ScriptedIdleSource>(m_idleFor, m_answers)};
    QSignalSpy m_idleChanges{&m_idleTime, &IdleTime::idleChanged};
};

TEST_F(IdleTimeTest, IdleOnlyStrictlyPastTheTimeout)
{
    m_idleTime.setIdleTimeout(300000);
    const struct {
        qint64 idleFor;
        bool idle;
        int changes;
    } steps[] = {{299999, false, 0}, {300000, false, 0}, {300001, true, 1}, {400000, true, 1}, {20, false, 2}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.idleFor);
        m_idleFor = step.idleFor;
        m_idleTime.checkIfIdle();
        EXPECT_EQ(m_idleTime.idle(), step.idle);
        EXPECT_EQ(m_idleChanges.size(), step.changes);
    }
}

TEST_F(IdleTimeTest, WatchingOnReportsAtOnceAndOffKeepsTheState)
{
    m_idleTime.setIdleTimeout(1000);
    m_idleFor = 5000;
    QSignalSpy watching(&m_idleTime, &IdleTime::watchingChanged);
    m_idleTime.setWatching(true);
    EXPECT_TRUE(m_idleTime.idle());
    EXPECT_EQ(m_idleChanges.size(), 1);
    m_idleTime.setWatching(true);
    EXPECT_EQ(watching.size(), 1);

    m_idleTime.setWatching(false);
    m_idleFor = 0;
    EXPECT_EQ(watching.size(), 2);
    EXPECT_TRUE(m_idleTime.idle());
}

TEST_F(IdleTimeTest, TimeoutRefusesNegativeAndEmitsOnlyOnChange)
{
    QSignalSpy timeouts(&m_idleTime, &IdleTime::idleTimeoutChanged);
    m_idleTime.setIdleTimeout(60000);
    m_idleTime.setIdleTimeout(60000);
    m_idleTime.setIdleTimeout(-1);
    EXPECT_EQ(m_idleTime.idleTimeout(), 60000);
    EXPECT_EQ(timeouts.size(), 1);
    // A new timeout waits for the next evaluation.
    m_idleFor = 70000;
    m_idleTime.setIdleTimeout(1000);
    EXPECT_FALSE(m_idleTime.idle());
}

TEST_F(IdleTimeTest, NoTimeoutOrNoAnswerChangesNothing)
{
    m_idleFor = 5000;
    m_idleTime.checkIfIdle();
    EXPECT_FALSE(m_idleTime.idle());

    m_idleTime.setIdleTimeout(1000);
    m_answers = false;
    m_idleTime.checkIfIdle();
    EXPECT_FALSE(m_idleTime.idle());
    EXPECT_TRUE(m_idleChanges.isEmpty());
}

} // namespace
