// Hands the XMPP library a client stream's bytes one whole top-level element at a time, each
// as soon as it is complete. The library parses everything it has buffered at each read of the
// socket, so a large stanza arriving in many pieces was parsed anew for each piece; and it
// decodes each piece as UTF-8 on its own, which broke a character split between two pieces.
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
    // Has the library read the first `size` pending bytes, all of them whole elements.
    void handOver(qint64 size);

    QXmppOutgoingClient *m_stream;
    QSslSocket *m_socket;
    StreamElementScanner m_scanner;
    qint64 m_handedOver = 0;  // bytes of the stream the library has read
    QByteArray m_pending;     // bytes taken off the socket that the library has not read
};
