#include "OneToOne.h"

OneToOne::OneToOne(const QString &jid, ServerConnection *serverConnection)
    : Conversation(jid, serverConnection)
{
    setObjectName(jid);
}
