// A room invitation carried in a message from the room (XEP-0045 mediated invitation), with
// the room's name, privacy and topic when the service adds them.
#pragma once

#include "zindle/xmpp/ZinDiscoveryItem.h"

#include <QString>

class QXmppMessage;

struct RoomInvitation {
    QString room;    // the message's sender
    QString inviter;
    QString reason;
    QString name;
    ZinDiscoveryItem::Privacy privacy = ZinDiscoveryItem::PrivacyUnset;
    QString topic;

    // An invitation whose inviter or room is empty is no invitation.
    bool isValid() const { return !room.isEmpty() && !inviter.isEmpty(); }

    static RoomInvitation fromMessage(const QXmppMessage &message);
};
