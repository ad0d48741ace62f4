#include "zindle/common/conversations/OneToOneManager.h"

#include "zindle/common/conversations/OneToOne.h"
#include "zindle/common/ServerConnection.h"

#include <QXmppUtils.h>
#include <QtDebug>

OneToOneManager::OneToOneManager(ServerConnection *serverConnection)
    : QObject(serverConnection)
    , m_serverConnection(serverConnection)
{
}

OneToOne *OneToOneManager::startOneToOne(const QString &jid)
{
    const QString bareJid = QXmppUtils::jidToBareJid(jid);
    if (OneToOne *existing = m_conversations.value(bareJid))
        return existing;
    qDebug() << "starting conversation with" << bareJid;
    auto *conversation = new OneToOne(bareJid, m_serverConnection);
    connect(conversation, &QObject::destroyed, this, &OneToOneManager::onOneToOneDestroyed);
    m_conversations.insert(bareJid, conversation);
    emit oneToOneStarted(conversation);
    emit conversationStarted(conversation);
    return conversation;
}

bool OneToOneManager::hasConversation(const QString &jid) const
{
    return m_conversations.contains(QXmppUtils::jidToBareJid(jid));
}

void OneToOneManager::onMessageReceived(const QXmppMessage &)
{
    // Chat messages reach their conversations once those render messages.
}

void OneToOneManager::onPresenceChanged(const QString &jid)
{
    OneToOne *conversation = m_conversations.value(jid);
    if (!conversation)
        return;
    qDebug() << jid << "has its presence changed OneToOneManager::onPresenceChanged";
    emit conversation->presenceChanged();
}

void OneToOneManager::onOneToOneDestroyed(QObject *conversation)
{
    const int removed = m_conversations.remove(conversation->objectName());
    qDebug() << "removed 1:1" << removed << conversation << conversation->objectName();
}
