#include "zindle/xmpp/ZinMucRoom.h"

#include <QXmppMucManager.h>

ZinMucRoom::ZinMucRoom(QXmppMucRoom *room)
    : QObject(room)
    , m_room(room)
{
    connect(room, &QXmppMucRoom::joined, this, [this] { m_haveRoster = true; });
    connect(room, &QXmppMucRoom::left, this, &ZinMucRoom::reset);
    connect(room, &QXmppMucRoom::kicked, this, &ZinMucRoom::reset);
}

void ZinMucRoom::markBacklogReceived()
{
    if (!m_haveRoster || m_haveBacklog)
        return;
    m_haveBacklog = true;
    emit backlogReceived();
}

void ZinMucRoom::reset()
{
    m_haveRoster = false;
    m_haveBacklog = false;
}
