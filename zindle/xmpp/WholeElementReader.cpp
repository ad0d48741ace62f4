#include "zindle/xmpp/WholeElementReader.h"

#include <QPointer>
#include <QSslSocket>
#include <QXmppOutgoingClient.h>

namespace {
// The library's own reader: it reads all the socket has and parses it with what it kept.
const char libraryReader[] = "_q_socketReadyRead";
// Room kept for the start of the next stanza; a larger one is let go once handed over.
constexpr int keptPendingRoom = 64 * 1024;
} // namespace

bool WholeElementReader::install(QXmppOutgoingClient *stream)
{
    QSslSocket *socket = stream->socket();
    if (!socket || stream->metaObject()->indexOfMethod(QByteArray(libraryReader) + "()") < 0
        || !QObject::disconnect(socket, &QIODevice::readyRead, stream, nullptr))
        return false;
    new WholeElementReader(stream, socket);
    return true;
}

WholeElementReader::WholeElementReader(QXmppOutgoingClient *stream, QSslSocket *socket)
    : QObject(stream)
    , m_stream(stream)
    , m_socket(socket)
{
    connect(socket, &QIODevice::readyRead, this, &WholeElementReader::onReadyRead);
    connect(socket, &QAbstractSocket::connected, this, &WholeElementReader::startStream);
    connect(socket, &QSslSocket::encrypted, this, &WholeElementReader::startStream);
}

void WholeElementReader::startStream()
{
    m_scanner.reset();
    m_handedOver = 0;
    m_pending.clear();
}

void WholeElementReader::onReadyRead()
{
    QPointer<WholeElementReader> alive(this);
    // Bytes that come while the library handles what it read raise no readyRead of their own.
    while (m_socket->bytesAvailable() > 0) {
        const QByteArray arrived = m_socket->readAll();
        m_scanner.feed(arrived.constData(), arrived.size());
        m_pending += arrived;
        const qint64 complete = m_scanner.lastBoundary() - m_handedOver;
        if (complete == 0)
            return;
        handOver(complete);
        if (!alive)
            return;
    }
}

void WholeElementReader::handOver(qint64 size)
{
    // The library reads all the socket holds: the socket, emptied above, gets back exactly the
    // whole elements, a byte at a time as the socket takes them back, and the library reads them
    // at once.
    for (qint64 i = size - 1; i >= 0; --i)
        m_socket->ungetChar(m_pending.at(int(i)));
    m_pending.remove(0, int(size));
    m_handedOver += size;
    if (m_pending.capacity() > keptPendingRoom && m_pending.size() <= keptPendingRoom)
        m_pending.squeeze();
    QMetaObject::invokeMethod(m_stream, libraryReader, Qt::DirectConnection);
}
