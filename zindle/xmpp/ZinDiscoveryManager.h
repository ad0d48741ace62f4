#pragma once

#include "zindle/xmpp/ZinDiscoveryIq.h"

#include <QHash>
#include <QXmppClientExtension.h>

class QXmppDiscoveryManager;

// Discovery requests whose results keep the service's item attributes. Results are accepted
// only from the addressed entity with the id of a request made here; the library's own
// discovery manager still sees every result.
class ZinDiscoveryManager : public QXmppClientExtension
{
    Q_OBJECT

public:
    ZinDiscoveryManager();

    // Both return the request's stanza id, empty when not connected.
    QString requestItems(const QString &jid, const QString &node = QString());
    QString requestInfo(const QString &jid, const QString &node = QString());

    bool handleStanza(const QDomElement &element) override;

Q_SIGNALS:
    void itemsReceived(const ZinDiscoveryIq &iq);
    void infoReceived(const ZinDiscoveryIq &iq);

private:
    QXmppDiscoveryManager *discoveryManager();
    QString remember(const QString &id, const QString &jid);

    QHash<QString, QString> m_pendingRequests; // stanza id -> addressed JID
};
