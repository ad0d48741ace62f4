#include "zindle/common/conversations/Conversation.h"

#include "zindle/common/ServerConnection.h"

Conversation::Conversation(const QString &jid, ServerConnection *serverConnection)
    : QObject(serverConnection)
    , m_jid(jid)
    , m_serverConnection(serverConnection)
{
}
