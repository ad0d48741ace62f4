#include "zindle/xmpp/ZinDiscoveryManager.h"

#include <QDomElement>
#include <QXmppClient.h>
#include <QXmppDiscoveryManager.h>

ZinDiscoveryManager::ZinDiscoveryManager()
{
    qRegisterMetaType<ZinDiscoveryIq>();
}

QXmppDiscoveryManager *ZinDiscoveryManager::discoveryManager()
{
    return client() ? client()->findExtension<QXmppDiscoveryManager>() : nullptr;
}

QString ZinDiscoveryManager::remember(const QString &id, const QString &jid)
{
    if (!id.isEmpty())
        m_pendingRequests.insert(id, jid);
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

bool ZinDiscoveryManager::handleStanza(const QDomElement &element)
{
    if (element.tagName() != QLatin1String("iq") || !QXmppDiscoveryIq::isDiscoveryIq(element))
        return false;
    const QString id = element.attribute(QStringLiteral("id"));
    const auto pending = m_pendingRequests.constFind(id);
    if (pending == m_pendingRequests.constEnd() || *pending != element.attribute(QStringLiteral("from")))
        return false;
    const QString type = element.attribute(QStringLiteral("type"));
    if (type != QLatin1String("result") && type != QLatin1String("error"))
        return false;
    m_pendingRequests.erase(pending);
    if (type != QLatin1String("result"))
        return false;

    ZinDiscoveryIq iq;
    iq.parse(element);
    if (iq.queryType() == QXmppDiscoveryIq::ItemsQuery)
        emit itemsReceived(iq);
    else
        emit infoReceived(iq);
    return false;
}
