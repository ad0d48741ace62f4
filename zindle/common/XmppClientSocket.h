// The TLS socket under an XMPP client's stream, for what the client itself does not offer:
// letting a handshake through for exactly the accepted errors, and dropping a dead link at once.
#pragma once

class QSslSocket;
class QXmppClient;

namespace XmppClientSocket {

// Null when the client has no stream socket.
QSslSocket *of(QXmppClient &client);

} // namespace XmppClientSocket
