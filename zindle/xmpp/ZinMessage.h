#pragma once

#include <QDateTime>
#include <QXmppMessage.h>

// A message with the service's additions, read from and written to the base message's
// extensions (so it survives being passed on as a plain QXmppMessage). The additions have
// names of their own: type() and setType() stay the library's wire type, whichever class
// the caller holds.
class ZinMessage : public QXmppMessage
{
public:
    // The library's message types plus Info (5): an info line of a room.
    enum ZinType { Error = 0, Normal, Chat, GroupChat, Headline, Info };

    ZinMessage(const QXmppMessage &message = QXmppMessage());

    // Info for an info line, otherwise the wire type.
    ZinType zinType() const;
    // Info keeps the wire type and adds the info marker; any other type sets the wire type
    // and removes the marker.
    void setZinType(ZinType type);

    // The time the service relayed the message; invalid when absent.
    QDateTime zinStamp() const;
    // Bare JID of the real sender, as the service saw it; empty when absent.
    QString fromJid() const;

    // True when the message announces a change of the room's guest access.
    bool guestUrlStatusChange() const;
    // The new guest URL; empty when guest access was turned off.
    QString guestUrl() const;
};
