// Hands the XMPP library a client stream's bytes only once they end between top-level
// elements. The library parses everything it has buffered at each read of the socket, so a
// large stanza arriving in many pieces was parsed anew for each piece; and it decodes each
// piece as UTF-8 on its own, which broke a character split between two pieces.
#pragma once

#include "zindle/xmpp/StreamElementScanner.h"

#include <QByteArray>
#include <QObject>

class QSslSocket;
class QXmppOutgoingClient;

class WholeElementReader : public QObject
{
    Q_OBJECT

public:
    // Takes over the reading of the stream's socket, as the stream's child. False, and the
    // library goes on reading by itself, when it does not read the way this expects.
    static bool install(QXmppOutgoingClient *stream);

private:
    WholeElementReader(QXmppOutgoingClient *stream, QSslSocket *socket);
    void startStream();
    void onReadyRead();

    QXmppOutgoingClient *m_stream;
    QSslSocket *m_socket;
    StreamElementScanner m_scanner;
    qint64 m_scanned = 0;  // bytes at the front of the socket's buffer the scanner has seen
    QByteArray m_peeked;
};
