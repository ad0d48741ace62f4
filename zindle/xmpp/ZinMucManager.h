#pragma once

#include "zindle/xmpp/ZinMucRoom.h"

#include <QHash>
#include <QPointer>
#include <QXmppClientExtension.h>

class QXmppMucManager;

// Companion of the library's room manager: hands out rooms together with their ZinMucRoom
// and applies what the service tells about them (privacy in occupant presences, the
// end-of-history marker, which it consumes).
class ZinMucManager : public QXmppClientExtension
{
    Q_OBJECT

public:
    // The room for a JID, made through the library's room manager (added to the client when
    // missing); the same object for the same JID.
    ZinMucRoom *addRoom(const QString &roomJid);
    ZinMucRoom *room(const QString &roomJid) const;

    bool handleStanza(const QDomElement &element) override;

private:
    QXmppMucManager *mucManager();

    QHash<QString, QPointer<ZinMucRoom>> m_rooms; // by room bare JID
};
