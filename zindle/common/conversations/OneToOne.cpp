#include "zindle/common/conversations/OneToOne.h"

#include "zindle/common/ServerConnection.h"
#include "zindle/xmpp/ZinXmppElements.h"
#include "zindle/xmpp/ZinXmppNamespaces.h"

OneToOne::OneToOne(const QString &jid, ServerConnection *serverConnection)
    : Conversation(jid, serverConnection)
{
    setObjectName(jid);
}

QString OneToOne::name() const
{
    return serverConnection() ? serverConnection()->userJidsName(jid()) : QString();
}

void OneToOne::reloadHistory()
{
    m_firstMessagePending = false;
}

QXmppElement OneToOne::echoElement()
{
    QXmppElement x = ZinXmppElements::make(QStringLiteral("x"), ZinXmppNamespaces::root());
    QXmppElement echo;
    echo.setTagName(QStringLiteral("echo"));
    x.appendChild(echo);
    return x;
}
