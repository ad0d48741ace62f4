/*
 * Ends the client in order on a termination signal or a session manager request. The signal
 * handler only writes a byte to a pipe; a notifier on the read end then calls onSignal from the
 * event loop, where Qt may be used. Both routes meet in cleanup.
 */
#include "zindle/qtwidget/SessionEnd.h"

#include "zindle/common/ServerConnection.h"
#include "zindle/qtwidget/ZinMainWindow.h"

#include <QApplication>
#include <QDebug>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write are allowed: no Qt, no
// allocation.
void onTerminationSignal(int signalNumber)
{
    const char byte = char(signalNumber);
    // Nothing to do when the pipe is full: a wake-up is already pending.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
}

} // namespace

SessionEnd::SessionEnd(QObject *parent)
    : QObject(parent)
{
    // Non-blocking mode matters at both ends: a full pipe cannot hang the handler, and the drain
    // loop in onSignal stops once the pipe is empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning() << "no self-pipe for the session end";
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SessionEnd::onSignal);
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    connect(qApp, &QGuiApplication::commitDataRequest, this, [] {
        qDebug() << "bbbbb querying for end session";
        cleanup();
    });
}

SessionEnd::~SessionEnd()
{
    if (g_pipe[0] < 0)
        return;
    // The default actions come back before the pipe is closed, so a late signal cannot make the
    // handler write to a closed or reused descriptor.
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void SessionEnd::onSignal()
{
    char byte = 0;
    // Empties the pipe, so signals that arrived together cause one cleanup.
    while (::read(g_pipe[0], &byte, 1) > 0) {
    }
    qDebug() << "bbbbb quitting";
    cleanup();
}

void SessionEnd::cleanup()
{
    if (auto *connection = qApp->findChild<ServerConnection *>())
        connection->deleteLater();
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (qobject_cast<ZinMainWindow *>(window))
            window->deleteLater();
    }
    QCoreApplication::quit();
}
