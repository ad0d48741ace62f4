#include "tests/zindle/support/TestDeadline.h"

#include <QElapsedTimer>
#include <QtGlobal>

namespace {

// ctest's limit for one test, for a program run without the build's environment.
constexpr qint64 kDefaultLimitS = 120;

// Started as the program loads.
const QElapsedTimer processClock = [] {
    QElapsedTimer clock;
    clock.start();
    return clock;
}();

qint64 deadlineMs()
{
    bool valid = false;
    const qint64 seconds = qEnvironmentVariableIntValue("ZINDLE_TEST_LIMIT_S", &valid);
    return (valid && seconds > 0 ? seconds : kDefaultLimitS) * 1000 * 3 / 4;
}

} // namespace

int testTimeLeftMs()
{
    static const qint64 deadline = deadlineMs();
    return int(qMax<qint64>(0, deadline - processClock.elapsed()));
}
