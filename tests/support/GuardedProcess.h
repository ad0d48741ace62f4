#pragma once

#include <QProcess>

// A QProcess whose program, and everything it starts, is killed when the test process ends,
// however it ends (see ProcessGuard.h). Use it for every server a test starts.
class GuardedProcess : public QProcess
{
public:
    explicit GuardedProcess(QObject *parent = nullptr);
    // Kills the program if it still runs; what it left running stays guarded.
    ~GuardedProcess() override;

protected:
    void setupChildProcess() override;

private:
    qint64 m_group = 0;  // the program's pid, kept after it ended
};
