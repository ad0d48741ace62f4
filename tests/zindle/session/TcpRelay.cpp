/*
 * Forwards TCP connections to a service port and lets a test hold traffic back on the way. Each
 * accepted client is paired with a socket of its own to the service in a Link, which has one
 * buffer per direction. Incoming data and the service's connected signal lead to pass(), which
 * first empties the sockets into the buffers and then forwards what the freeze flag and the client
 * allowance permit. When either side ends, close() takes down both.
 */
#include "tests/zindle/session/TcpRelay.h"

#include <QHostAddress>

#include <utility>

TcpRelay::TcpRelay(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TcpRelay::onNewConnection);
}

TcpRelay::~TcpRelay()
{
    // Cleared first: a socket being deleted reports its disconnection to close().
    const QList<Link *> links = std::exchange(m_links, {});
    for (Link *link : links) {
        delete link->client;
        delete link->service;
        delete link;
    }
}

bool TcpRelay::listen()
{
    // No port is given, so the system picks a free one.
    return m_server.listen(QHostAddress::LocalHost);
}

void TcpRelay::setFrozen(bool frozen)
{
    // Freezing keeps the connections open and the data buffered; unfreezing forwards at once what
    // has piled up, without waiting for new data.
    m_frozen = frozen;
    if (!frozen) {
        for (Link *link : qAsConst(m_links))
            pass(link);
    }
}

void TcpRelay::passToClientsThenHold(qint64 bytes)
{
    m_clientAllowance = bytes;
}

void TcpRelay::releaseToClients()
{
    // A negative allowance means no limit, while 0 holds everything meant for clients.
    m_clientAllowance = -1;
    for (Link *link : qAsConst(m_links))
        pass(link);
}

qint64 TcpRelay::heldForClients() const
{
    qint64 held = 0;
    for (const Link *link : m_links)
        held += link->heldForClient.size();
    return held;
}

void TcpRelay::onNewConnection()
{
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        auto *link = new Link;
        link->client = client;
        link->service = new QTcpSocket(this);
        m_links.append(link);
        auto relay = [this, link] { pass(link); };
        auto drop = [this, link] { close(link); };
        connect(client, &QTcpSocket::readyRead, this, relay);
        connect(link->service, &QTcpSocket::readyRead, this, relay);
        // Bytes the client sends before the service side is connected wait in the buffer; this
        // signal forwards them.
        connect(link->service, &QTcpSocket::connected, this, relay);
        connect(client, &QTcpSocket::disconnected, this, drop);
        connect(link->service, &QTcpSocket::disconnected, this, drop);
        // A refused connection emits no disconnected signal, so the error has to drop the client
        // too.
        connect(link->service, &QTcpSocket::errorOccurred, this, drop);
        link->service->connectToHost(QHostAddress::LocalHost, m_targetPort);
    }
}

void TcpRelay::pass(Link *link)
{
    // Read even while frozen, so that heldForClients() counts data that has already arrived.
    if (link->client)
        link->heldForService += link->client->readAll();
    if (link->service)
        link->heldForClient += link->service->readAll();
    if (m_frozen)
        return;
    if (link->service && link->service->state() == QAbstractSocket::ConnectedState && !link->heldForService.isEmpty()) {
        link->service->write(link->heldForService);
        link->heldForService.clear();
    }
    if (!link->client || link->heldForClient.isEmpty())
        return;
    if (m_clientAllowance < 0) {
        link->client->write(link->heldForClient);
        link->heldForClient.clear();
    } else if (m_clientAllowance > 0 && link->heldForClient.size() >= m_clientAllowance) {
        // With an allowance of 100, 60 buffered bytes wait; at 130, 100 go out, 30 stay and the
        // allowance drops to 0. It is shared by all links.
        link->client->write(link->heldForClient.left(int(m_clientAllowance)));
        link->heldForClient.remove(0, int(m_clientAllowance));
        m_clientAllowance = 0;
    }
}

void TcpRelay::close(Link *link)
{
    // An error and a disconnection can both report the same link; the second call no longer finds
    // it and returns before touching freed memory.
    if (!m_links.removeOne(link))
        return;
    // What one side said last (a stream error, say) still reaches the other.
    if (!m_frozen)
        pass(link);
    for (QTcpSocket *socket : {link->client.data(), link->service.data()}) {
        if (!socket)
            continue;
        // Cuts the handlers that captured the link, which is deleted below while the sockets may
        // live on.
        socket->disconnect(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Lets written data go out before closing, so deletion waits for the disconnected signal.
        // A socket that is already unconnected will not emit it and is scheduled for deletion
        // directly.
        socket->disconnectFromHost();
        if (socket->state() == QAbstractSocket::UnconnectedState)
            socket->deleteLater();
    }
    delete link;
}
