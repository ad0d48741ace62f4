/*
 * Brings the service up before telling the relay its target, since the port to forward to is known
 * only then.
 */
#include "tests/zindle/session/RelayedChatService.h"

#include "zindle/common/ServerConnection.h"
#include "zindle/common/XmppClientSocket.h"
#include "zindle/xmpp/ZinXmppClient.h"

#include <QSslConfiguration>
#include <QSslSocket>

bool RelayedChatService::start()
{
    if (!service.start() || !relay.listen())
        return false;
    relay.setTarget(service.port());
    return true;
}

bool RelayedChatService::startAgain(ServerConnection &session)
{
    if (!service.start())
        return false;
    relay.setTarget(service.port());
    // Without a socket the restart reports false, although the service already runs behind the
    // relay.
    QSslSocket *socket = XmppClientSocket::of(*session.client());
    if (!socket)
        return false;
    // This is a copy; the socket uses the new authorities only once it is set back.
    QSslConfiguration tls = socket->sslConfiguration();
    tls.setCaCertificates(service.caCertificates());
    socket->setSslConfiguration(tls);
    return true;
}
