/*
 * Plays the server's part for a client that these helpers never connect. Roster changes are
 * written as XML text, parsed, and handed to both roster managers in turn, while presences are
 * built as objects and sent out through the client's own presenceReceived signal. The occupant
 * helpers only fill in the MUC item and then take the same route as any other presence.
 */
#include "tests/zindle/roomnrostermodels/FedClient.h"

#include "zindle/xmpp/ZinRosterManager.h"
#include "zindle/xmpp/ZinXmppNamespaces.h"

#include <QDomDocument>
#include <QXmppMucManager.h>
#include <QXmppRosterManager.h>

FedClient::FedClient()
    : client(std::make_unique<ZinXmppClient>())
{
    // The client takes ownership of the extension. room() depends on it being registered here.
    client->addExtension(new QXmppMucManager);
}

QXmppRosterManager *FedClient::rosterManager() const
{
    return client->findExtension<QXmppRosterManager>();
}

void FedClient::feedIq(const QString &xml)
{
    QDomDocument document;
    // Namespace processing is switched on because stanza handlers recognise a query by its
    // namespace URI.
    document.setContent(xml, true);
    const QDomElement iq = document.documentElement();
    // The service's companion reads the element before the library consumes it.
    serviceRoster()->handleStanza(iq);
    rosterManager()->handleStanza(iq);
}

void FedClient::pushRoster(const QList<RosterContact> &contacts)
{
    QString items;
    for (const RosterContact &contact : contacts) {
        // The three-string arg() fills %1 to %3 in one pass and leaves %4 for the number.
        items += QStringLiteral("<item jid='%1' name='%2' subscription='both' mention_name='%3' mobile='%4'/>")
                     .arg(contact.jid, contact.name.toHtmlEscaped(), contact.mentionName)
                     .arg(contact.mobile);
    }
    feedIq(QStringLiteral("<iq xmlns='jabber:client' type='set' id='push'><query xmlns='jabber:iq:roster'>%1"
                          "</query></iq>")
               .arg(items));
}

void FedClient::removeFromRoster(const QString &jid)
{
    feedIq(QStringLiteral("<iq xmlns='jabber:client' type='set' id='push'><query xmlns='jabber:iq:roster'>"
                          "<item jid='%1' subscription='remove'/></query></iq>")
               .arg(jid));
}

void FedClient::receive(const QXmppPresence &presence)
{
    // Directly connected slots run before emit returns, so a test can check a model on its next
    // line.
    emit client->presenceReceived(presence);
}

QXmppMucRoom *FedClient::room(const QString &roomJid)
{
    return client->findExtension<QXmppMucManager>()->addRoom(roomJid);
}

void FedClient::receiveOccupant(const QString &occupantJid, const QString &realJid, QXmppMucItem::Role role,
                                QXmppMucItem::Affiliation affiliation, QXmppPresence::AvailableStatusType status)
{
    QXmppPresence presence;
    presence.setFrom(occupantJid);
    presence.setAvailableStatusType(status);
    QXmppMucItem item;
    item.setJid(realJid);
    item.setRole(role);
    item.setAffiliation(affiliation);
    presence.setMucItem(item);
    receive(presence);
}

void FedClient::receiveOccupantLeaving(const QString &occupantJid, const QString &realJid)
{
    QXmppPresence presence(QXmppPresence::Unavailable);
    presence.setFrom(occupantJid);
    QXmppMucItem item;
    item.setJid(realJid);
    // A departing occupant carries the role "none", as the multi-user chat protocol has it.
    item.setRole(QXmppMucItem::NoRole);
    presence.setMucItem(item);
    receive(presence);
}

ZinPresence contactPresence(const QString &fullJid, QXmppPresence::Type type,
                            QXmppPresence::AvailableStatusType status, const QString &clientPath)
{
    ZinPresence presence{QXmppPresence(type)};
    presence.setFrom(fullJid);
    presence.setAvailableStatusType(status);
    // An empty path leaves the presence without a capability node.
    if (!clientPath.isEmpty())
        presence.setCapabilityNode(ZinXmppNamespaces::root() + clientPath);
    return presence;
}
