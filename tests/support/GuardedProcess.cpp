/*
 * Has the child guard itself as a process group between fork and exec, and notes its pid on the
 * started signal, because processId is 0 again once the program has ended.
 */
#include "tests/support/GuardedProcess.h"

#include "tests/support/ProcessGuard.h"

GuardedProcess::GuardedProcess(QObject *parent)
    : QProcess(parent)
{
    process_guard::start();
    connect(this, &QProcess::started, this, [this]() { m_group = processId(); });
}

GuardedProcess::~GuardedProcess()
{
    if (state() != QProcess::NotRunning) {
        kill();
        waitForFinished(5000);
    }
    // A group with processes left (a script's background server) stays guarded.
    process_guard::releaseGroup(static_cast<pid_t>(m_group));
}

void GuardedProcess::setupChildProcess()
{
    process_guard::guardThisProcessAsGroup();
}
