#include "tests/zindle/qtwidget/QuitRequest.h"

#include <QEventLoop>
#include <QTimer>

bool asksToQuit(const std::function<void()> &action, int timeoutMs)
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, action);
    // After a stall the time-out can come in the same pass as the action, after its quit: it ends
    // only a loop that nothing ended yet, so that it cannot overwrite the quit's code.
    QTimer::singleShot(timeoutMs, &loop, [&loop] {
        if (loop.isRunning())
            loop.exit(1);
    });
    return loop.exec() == 0;
}
