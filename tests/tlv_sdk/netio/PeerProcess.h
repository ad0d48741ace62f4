#pragma once

#include "tests/support/GuardedProcess.h"
#include <QString>
#include <QStringList>

// A helper program run for one test; stopped when the object goes away.
class PeerProcess
{
public:
    PeerProcess(const QString &program, const QStringList &arguments);
    ~PeerProcess();

    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    // Starts the program and waits until a line of its output contains `readyMarker`;
    // returns that line, or an empty string when the program ended or stayed silent.
    QString start(const QString &readyMarker);
    // Everything the program printed so far.
    QString output();

private:
    GuardedProcess m_process;
    QString m_output;
};
