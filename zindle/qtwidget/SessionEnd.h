// The end of the desktop session: SIGTERM or SIGHUP (turned into an event through a self-pipe)
// and the session manager's request to commit data. Either one drops the session and the main
// windows and ends the event loop.
#pragma once

#include <QObject>

class QSocketNotifier;

class SessionEnd : public QObject
{
    Q_OBJECT

public:
    // One per process: it owns the signal handlers.
    explicit SessionEnd(QObject *parent = nullptr);
    ~SessionEnd() override;

    // Deletes the application's ServerConnection and main windows later, then quits the event loop.
    static void cleanup();

private:
    void onSignal();

    QSocketNotifier *m_notifier = nullptr;
};
