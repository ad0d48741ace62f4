// The conversation of one multi-user room.
#pragma once

#include "zindle/common/conversations/Conversation.h"
#include "zindle/xmpp/ZinDiscoveryItem.h"

#include <QPointer>
#include <QXmppMucManager.h>

class ZinMucManager;

class ChatRoom : public Conversation
{
    Q_OBJECT

public:
    ChatRoom(const QString &jid, ZinDiscoveryItem::Privacy privacy, ServerConnection *serverConnection);
    ~ChatRoom() override;

    void join(ZinMucManager *mucManager, const QString &nick);
    void createRoom(ZinMucManager *mucManager, const QString &nick, const QString &name, const QString &topic);
    // Detaches the library's room object (the connection went down); a new join attaches another.
    void releaseMucRoom();

    QString name() const override { return m_name; }
    void setName(const QString &name);
    ZinDiscoveryItem::Privacy privacy() const { return m_privacy; }
    QXmppMucRoom *mucRoom() const { return m_mucRoom; }

private:
    QXmppMucRoom *attachRoom(ZinMucManager *mucManager, const QString &nick);

    QString m_name;
    QPointer<QXmppMucRoom> m_mucRoom;
    const ZinDiscoveryItem::Privacy m_privacy;
};
