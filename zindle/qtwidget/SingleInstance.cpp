/*
 * Decides at construction whether another process already serves the socket, and listens there
 * only when none accepts a connection. A later process calls sendMessage to send one line; the
 * first reads it in acceptConnection, replies and emits messageReceived, which triggers
 * activateWindow. The constructor and sendMessage block, while the receiving side works from the
 * event loop and so answers only when that loop runs.
 */
#include "zindle/qtwidget/SingleInstance.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <sys/un.h>

namespace {

// Set at the end of the constructor, so it stays null when the path is too long or another
// instance answered.
SingleInstance *g_current = nullptr;

const QByteArray acknowledgement = QByteArrayLiteral("ack\n");
// How long a start waits to learn whether an instance answers on the socket.
constexpr int probeTimeoutMs = 1000;
// A sender that connects and never finishes its line is dropped after this.
constexpr int messageTimeoutMs = 5000;

} // namespace

SingleInstance::SingleInstance(const QString &socketPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(socketPath)
    , m_pathTooLong(QFile::encodeName(socketPath).size() > maximumSocketPathLength())
{
    if (m_pathTooLong)
        return;
    QLocalSocket probe;
    probe.connectToServer(m_socketPath);
    m_running = probe.waitForConnected(probeTimeoutMs);
    if (m_running)
        return;

    // Nobody answers: a socket file left there belongs to an instance that ended.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    if (!m_server->listen(m_socketPath))
        qWarning() << "single instance: cannot listen on" << m_socketPath << m_server->errorString();
    connect(this, &SingleInstance::messageReceived, this, &SingleInstance::activateWindow);
    g_current = this;
}

SingleInstance::~SingleInstance()
{
    if (g_current == this)
        g_current = nullptr;
}

QString SingleInstance::defaultSocketPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/zindle-instance");
}

// Counts encoded bytes, not characters. On Linux sun_path has 108 bytes, so a path of 107 bytes
// passes and one of 108 is refused.
int SingleInstance::maximumSocketPathLength()
{
    // The address holds the path and its terminating zero.
    return int(sizeof(sockaddr_un::sun_path)) - 1;
}

SingleInstance *SingleInstance::current()
{
    return g_current;
}

bool SingleInstance::sendMessage(const QString &message, int timeoutMs)
{
    // One deadline covers all the steps: with 1000 ms, a connect that takes 300 leaves 700 for the
    // write and the reply.
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    QByteArray line = message.toUtf8();
    // A newline marks the end of the message, so inner ones become spaces: "a\nb" goes out as "a
    // b\n".
    line.replace('\n', ' ');
    socket.write(line + '\n');
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    // The reply may arrive in pieces, so this waits until all four bytes are there.
    while (socket.bytesAvailable() < acknowledgement.size()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    return socket.read(acknowledgement.size()) == acknowledgement;
}

void SingleInstance::acceptConnection()
{
    // One signal may stand for several waiting connections, hence the loop.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // With the socket as context, the timer lapses if the socket is deleted first.
        QTimer::singleShot(messageTimeoutMs, socket, &QLocalSocket::abort);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A partial line stays buffered until a later readyRead completes it.
            if (!socket->canReadLine())
                return;
            const QString message = QString::fromUtf8(socket->readLine()).trimmed();
            socket->write(acknowledgement);
            // Pending bytes are still written before the socket closes, so the acknowledgement
            // gets out; the disconnected signal then deletes the socket.
            socket->disconnectFromServer();
            emit messageReceived(message);
        });
    }
}

void SingleInstance::setActivationWindow(QWidget *window)
{
    m_activationWindow = window;
}

void SingleInstance::activateWindow()
{
    QWidget *window = m_activationWindow;
    if (!window)
        return;
    qDebug() << "bringing to the front" << window->metaObject()->className();
    // Clears only the minimised bit, so a maximised window stays maximised.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}
