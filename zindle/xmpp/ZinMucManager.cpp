#include "zindle/xmpp/ZinMucManager.h"

#include "zindle/xmpp/ZinDiscoveryManager.h"
#include "zindle/xmpp/ZinXmppNamespaces.h"

#include <QDomElement>
#include <QXmppClient.h>
#include <QXmppMucManager.h>
#include <QXmppUtils.h>

QXmppMucManager *ZinMucManager::mucManager()
{
    if (!client())
        return nullptr;
    auto *manager = client()->findExtension<QXmppMucManager>();
    if (!manager) {
        manager = new QXmppMucManager;
        client()->addExtension(manager);
    }
    return manager;
}

ZinMucRoom *ZinMucManager::addRoom(const QString &roomJid)
{
    const QString bareJid = QXmppUtils::jidToBareJid(roomJid);
    if (ZinMucRoom *existing = room(bareJid))
        return existing;
    QXmppMucManager *manager = mucManager();
    if (!manager)
        return nullptr;
    QXmppMucRoom *libraryRoom = manager->addRoom(bareJid);
    if (auto *discovery = client()->findExtension<ZinDiscoveryManager>())
        discovery->followRoom(libraryRoom);
    auto *zinRoom = new ZinMucRoom(libraryRoom);
    m_rooms.insert(bareJid, zinRoom);
    return zinRoom;
}

ZinMucRoom *ZinMucManager::room(const QString &roomJid) const
{
    return m_rooms.value(QXmppUtils::jidToBareJid(roomJid));
}

bool ZinMucManager::handleStanza(const QDomElement &element)
{
    const QString from = element.attribute(QStringLiteral("from"));
    ZinMucRoom *target = room(from);
    if (!target)
        return false;

    if (element.tagName() == QLatin1String("presence")) {
        const QDomElement info = element.firstChildElement(QStringLiteral("room"));
        if (info.namespaceURI() == ZinXmppNamespaces::room()) {
            const auto privacy = ZinDiscoveryItem::privacyFromText(info.attribute(QStringLiteral("privacy")));
            if (privacy != ZinDiscoveryItem::PrivacyUnset)
                target->setPrivacy(privacy);
        }
        return false;
    }

    if (element.tagName() == QLatin1String("message") && from == QXmppUtils::jidToBareJid(from)) {
        const QDomElement marker = element.firstChildElement(QStringLiteral("history-received"));
        if (marker.namespaceURI() == ZinXmppNamespaces::room()) {
            target->markBacklogReceived();
            return true;
        }
    }
    return false;
}
