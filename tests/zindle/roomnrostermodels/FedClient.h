// An unconnected client whose roster and rooms are fed stanzas by the test, as the stream
// would hand them over, for tables of cases the service cannot produce on demand.
#pragma once

#include "zindle/xmpp/ZinPresence.h"
#include "zindle/xmpp/ZinXmppClient.h"

#include <QXmppMucIq.h>

#include <memory>

class QXmppMucRoom;
class QXmppRosterManager;

struct RosterContact {
    QString jid;
    QString name;
    QString mentionName;
    int mobile = 0;
};

class FedClient
{
public:
    FedClient();

    QXmppRosterManager *rosterManager() const;
    ZinRosterManager *serviceRoster() const { return client->zinRosterManager(); }

    // A roster push adding or changing the contacts.
    void pushRoster(const QList<RosterContact> &contacts);
    // A roster push removing the contact.
    void removeFromRoster(const QString &jid);
    // A presence as received from the network.
    void receive(const QXmppPresence &presence);

    QXmppMucRoom *room(const QString &roomJid);
    // The room presence of an occupant with its real JID, role and affiliation.
    void receiveOccupant(const QString &occupantJid, const QString &realJid, QXmppMucItem::Role role,
                         QXmppMucItem::Affiliation affiliation = QXmppMucItem::NoAffiliation,
                         QXmppPresence::AvailableStatusType status = QXmppPresence::Online);
    void receiveOccupantLeaving(const QString &occupantJid, const QString &realJid);

    std::unique_ptr<ZinXmppClient> client;

private:
    void feedIq(const QString &xml);
};

// A presence from a contact's resource: available with the status, or unavailable.
ZinPresence contactPresence(const QString &fullJid, QXmppPresence::Type type,
                            QXmppPresence::AvailableStatusType status = QXmppPresence::Online,
                            const QString &clientPath = QString());
