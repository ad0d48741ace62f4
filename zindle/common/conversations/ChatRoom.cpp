#include "zindle/common/conversations/ChatRoom.h"

#include "zindle/xmpp/ZinMucManager.h"

#include <QXmppMucManager.h>
#include <QtDebug>

ChatRoom::ChatRoom(const QString &jid, ZinDiscoveryItem::Privacy privacy, ServerConnection *serverConnection)
    : Conversation(jid, serverConnection)
    , m_privacy(privacy)
{
}

ChatRoom::~ChatRoom()
{
    releaseMucRoom();
}

QXmppMucRoom *ChatRoom::attachRoom(ZinMucManager *mucManager, const QString &nick)
{
    ZinMucRoom *room = mucManager->addRoom(jid());
    room->setPrivacy(m_privacy);
    room->mucRoom()->setNickName(nick);
    m_mucRoom = room->mucRoom();
    return m_mucRoom;
}

void ChatRoom::join(ZinMucManager *mucManager, const QString &nick)
{
    qDebug() << "Joining" << jid();
    attachRoom(mucManager, nick)->join();
}

void ChatRoom::createRoom(ZinMucManager *mucManager, const QString &nick, const QString &name, const QString &topic)
{
    qDebug() << "Creating room" << jid() << name << topic;
    // The service makes the room on its first join.
    attachRoom(mucManager, nick)->join();
}

void ChatRoom::releaseMucRoom()
{
    if (m_mucRoom)
        m_mucRoom->deleteLater();
    m_mucRoom.clear();
}

void ChatRoom::setName(const QString &name)
{
    m_name = name;
}
