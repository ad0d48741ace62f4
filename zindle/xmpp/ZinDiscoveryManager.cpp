#include "zindle/xmpp/ZinDiscoveryManager.h"

#include <QDomElement>
#include <QXmppClient.h>
#include <QXmppDiscoveryManager.h>
#include <QXmppMucManager.h>

ZinDiscoveryManager::ZinDiscoveryManager()
{
    qRegisterMetaType<ZinDiscoveryIq>();
}

void ZinDiscoveryManager::setClient(QXmppClient *client)
{
    QXmppClientExtension::setClient(client);
    m_pendingRequests.followConnectionOf(client);
}

QXmppDiscoveryManager *ZinDiscoveryManager::discoveryManager()
{
    return client() ? client()->findExtension<QXmppDiscoveryManager>() : nullptr;
}

QString ZinDiscoveryManager::remember(const QString &id, const QString &jid)
{
    if (!id.isEmpty())
        m_pendingRequests.add(id, {jid});
    return id;
}

QString ZinDiscoveryManager::requestItems(const QString &jid, const QString &node)
{
    QXmppDiscoveryManager *manager = discoveryManager();
    return manager ? remember(manager->requestItems(jid, node), jid) : QString();
}

QString ZinDiscoveryManager::requestInfo(const QString &jid, const QString &node)
{
    QXmppDiscoveryManager *manager = discoveryManager();
    return manager ? remember(manager->requestInfo(jid, node), jid) : QString();
}

void ZinDiscoveryManager::followRoom(QXmppMucRoom *room)
{
    connect(room, &QXmppMucRoom::joined, this, [this, jid = room->jid()] { m_pendingRequests.addWithoutId({jid}); });
}

bool ZinDiscoveryManager::handleStanza(const QDomElement &element)
{
    if (element.tagName() != QLatin1String("iq") || !QXmppDiscoveryIq::isDiscoveryIq(element))
        return false;
    if (!m_pendingRequests.takeResult(element, "discovery"))
        return false;

    ZinDiscoveryIq iq;
    iq.parse(element);
    if (iq.queryType() == QXmppDiscoveryIq::ItemsQuery)
        emit itemsReceived(iq);
    else
        emit infoReceived(iq);
    return false;
}
