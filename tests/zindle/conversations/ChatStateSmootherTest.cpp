/*
 * Drives a ChatStateSmoother through tables of timed steps without any real waiting. Each step
 * sets a fake clock, feeds in a chat state or fires the smoothing timer by hand, then compares the
 * states signalled and the timer left running. The steps of a case share one smoother, so each
 * depends on those before it.
 */
#include "zindle/common/conversations/ChatStateSmoother.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using State = QXmppMessage::State;
constexpr State active = QXmppMessage::Active;
constexpr State composing = QXmppMessage::Composing;

enum class Input { Active, Composing, Paused, TimerExpires };

struct Step {
    qint64 at;              // ms on the injected clock
    Input input;
    QList<State> shown;     // what the view learns at this step
    // Active 2 s and 3 s after composing both give 2000, so the delay is fixed and not the
    // remainder of the 5 s.
    int timerInterval;      // the smoothing timer's interval afterwards, 0 when none runs
};

struct SmoothingCase {
    const char *name;
    QList<Step> steps;
};

// Starts at 10 s so that the first change is more than 5 s after the (zero) last switch.
const SmoothingCase cases[] = {
    {"composing shown at once, then falls back to active after 10 s",
     {{10000, Input::Composing, {composing}, 10000}, {20000, Input::TimerExpires, {active}, 0}}},
    {"composing 1 s after the last switch shows nothing until the timer expires",
     {{10000, Input::Composing, {composing}, 10000},
      {12000, Input::Active, {}, 2000},
      {14000, Input::TimerExpires, {active}, 0},
      {15000, Input::Composing, {}, 10000},
      {25000, Input::TimerExpires, {active}, 0}}},
    {"active 3 s after composing shows 2 s late",
     {{10000, Input::Composing, {composing}, 10000}, {13000, Input::Active, {}, 2000}, {15000, Input::TimerExpires, {active}, 0}}},
    {"active 6 s after composing shows at once",
     {{10000, Input::Composing, {composing}, 10000}, {16000, Input::Active, {active}, 0}}},
    {"two actives without a timer show nothing", {{10000, Input::Active, {}, 0}, {11000, Input::Active, {}, 0}}},
    {"a second active while the return is pending shows it and stops the timer",
     {{10000, Input::Composing, {composing}, 10000}, {12000, Input::Active, {}, 2000}, {12500, Input::Active, {active}, 0}}},
    {"refreshed composing restarts the timer without showing again",
     {{10000, Input::Composing, {composing}, 10000}, {15000, Input::Paused, {}, 10000}, {25000, Input::TimerExpires, {active}, 0}}},
};

class ChatStateSmootherTest : public ::testing::TestWithParam<SmoothingCase>
{
};

QTimer *runningTimer(ChatStateSmoother &smoother)
{
    // Discarded timers go at the next turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Null when no timer child is left. A timer found here may still be stopped, so callers check
    // isActive as well.
    return smoother.findChild<QTimer *>();
}

TEST_P(ChatStateSmootherTest, ShowsTheSmoothedState)
{
    // Declared before the smoother, whose clock refers to it, so that it outlives the smoother.
    qint64 now = 0;
    ChatStateSmoother smoother(nullptr, [&now] { return now; });
    QList<State> shown;
    // The lambda runs directly inside the emit, so the list is complete as soon as setState or the
    // timeout call returns.
    QObject::connect(&smoother, &ChatStateSmoother::stateChanged, [&](State state) { shown << state; });

    for (const Step &step : GetParam().steps) {
        now = step.at;
        shown.clear();
        switch (step.input) {
        case Input::Active: smoother.setState(QXmppMessage::Active); break;
        case Input::Composing: smoother.setState(QXmppMessage::Composing); break;
        case Input::Paused: smoother.setState(QXmppMessage::Paused); break;
        case Input::TimerExpires: {
            QTimer *timer = runningTimer(smoother);
            ASSERT_TRUE(timer && timer->isActive()) << "at " << step.at;
            // Only emits the signal and doesn't stop the timer, so the interval of 0 expected
            // afterwards shows that the smoother itself stopped or discarded it.
            QMetaObject::invokeMethod(timer, "timeout");
            break;
        }
        }
        EXPECT_EQ(shown, step.shown) << "at " << step.at;
        // Looked up again because the step may have replaced or dropped the timer.
        QTimer *timer = runningTimer(smoother);
        EXPECT_EQ(timer && timer->isActive() ? timer->interval() : 0, step.timerInterval) << "at " << step.at;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ChatStateSmootherTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<SmoothingCase> &info) {
                             std::string name = info.param.name;
                             // GoogleTest accepts only letters, digits and underscores in a name,
                             // so spaces and commas are replaced. Names that differ only in such
                             // characters would collide.
                             for (char &c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

} // namespace
