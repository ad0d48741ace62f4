#include "zindle/xmpp/WholeElementReader.h"

#include <QPointer>
#include <QSslSocket>
#include <QXmppOutgoingClient.h>

namespace {
// The library's own reader: it reads all the socket has and parses it with what it kept.
const char libraryReader[] = "_q_socketReadyRead";
// Room kept for looking at the bytes of the next stanza; a larger one is let go once handed over.
constexpr int keptPeekRoom = 64 * 1024;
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
    m_scanned = 0;
}

void WholeElementReader::onReadyRead()
{
    QPointer<WholeElementReader> alive(this);
    // Bytes that come while the library handles what it read raise no readyRead of their own.
    while (m_socket->bytesAvailable() > m_scanned) {
        m_peeked.resize(int(m_socket->bytesAvailable()));
        const qint64 peeked = m_socket->peek(m_peeked.data(), m_peeked.size());
        if (peeked <= m_scanned)
            return;
        m_scanner.feed(m_peeked.constData() + m_scanned, peeked - m_scanned);
        m_scanned = peeked;
        if (!m_scanner.atElementBoundary())
            return;
        m_scanned = 0;
        if (m_peeked.capacity() > keptPeekRoom)
            m_peeked = QByteArray();
        QMetaObject::invokeMethod(m_stream, libraryReader, Qt::DirectConnection);
        if (!alive)
            return;
    }
}
