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
    // Only a room relays invitations, from its own bare JID on the room host; anything else
    // (an occupant's full JID, a user) is forged. False while the room host is unknown.
    bool comesFromRoomOn(const QString &roomHost) const;

    static RoomInvitation fromMessage(const QXmppMessage &message);
};
