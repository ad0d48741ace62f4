#pragma once

#include "zindle/xmpp/PendingIqs.h"
#include "zindle/xmpp/ZinDiscoveryIq.h"

#include <QXmppClientExtension.h>

class QXmppDiscoveryManager;
class QXmppMucRoom;

// Discovery requests whose results keep the service's item attributes. Results are accepted
// only from the addressed entity with the id of a request made here, within the request
// time-out and on the connection the request went out on; the library's own discovery
// manager still sees every result.
class ZinDiscoveryManager : public QXmppClientExtension
{
    Q_OBJECT

public:
    ZinDiscoveryManager();

    // Both return the request's stanza id, empty when not connected.
    QString requestItems(const QString &jid, const QString &node = QString());
    QString requestInfo(const QString &jid, const QString &node = QString());
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_pendingRequests.setTimeout(timeout); }
    // The library's room asks the room for its information each time it joins, keeping the
    // request's id to itself: the room's answer is taken as well.
    void followRoom(QXmppMucRoom *room);

    bool handleStanza(const QDomElement &element) override;

Q_SIGNALS:
    void itemsReceived(const ZinDiscoveryIq &iq);
    void infoReceived(const ZinDiscoveryIq &iq);

protected:
    void setClient(QXmppClient *client) override;

private:
    QXmppDiscoveryManager *discoveryManager();
    QString remember(const QString &id, const QString &jid);

    PendingIqs m_pendingRequests;
};
