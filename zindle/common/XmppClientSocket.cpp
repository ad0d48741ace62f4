#include "zindle/common/XmppClientSocket.h"

#include <QSslSocket>
#include <QXmppClient.h>
#include <QXmppOutgoingClient.h>

namespace XmppClientSocket {

QSslSocket *of(QXmppClient &client)
{
    auto *stream = client.findChild<QXmppOutgoingClient *>(QString(), Qt::FindDirectChildrenOnly);
    return stream ? stream->socket() : nullptr;
}

} // namespace XmppClientSocket
