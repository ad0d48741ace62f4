#include "Conversation.h"

#include "ServerConnection.h"

Conversation::Conversation(const QString &jid, ServerConnection *serverConnection)
    : QObject(serverConnection)
    , m_jid(jid)
    , m_serverConnection(serverConnection)
{
}
