#pragma once

#include "zindle/xmpp/ZinDiscoveryItem.h"

#include <QObject>

class QXmppMucRoom;

// The service's state of one room, living beside (and as a child of) the library's room
// object: privacy, and whether the join-time occupant list and history have arrived.
// Created by ZinMucManager::addRoom.
class ZinMucRoom : public QObject
{
    Q_OBJECT

public:
    explicit ZinMucRoom(QXmppMucRoom *room);

    QXmppMucRoom *mucRoom() const { return m_room; }

    ZinDiscoveryItem::Privacy privacy() const { return m_privacy; }
    void setPrivacy(ZinDiscoveryItem::Privacy privacy) { m_privacy = privacy; }

    // The initial participant list is complete (our own presence has arrived).
    bool haveRoster() const { return m_haveRoster; }
    // The join-time history has been delivered.
    bool haveBacklog() const { return m_haveBacklog; }

    // Called by ZinMucManager when the service marks the end of the join-time history.
    void markBacklogReceived();

Q_SIGNALS:
    void backlogReceived();

private:
    void reset();

    QXmppMucRoom *m_room; // our parent
    ZinDiscoveryItem::Privacy m_privacy = ZinDiscoveryItem::PrivacyUnset;
    bool m_haveRoster = false;
    bool m_haveBacklog = false;
};
