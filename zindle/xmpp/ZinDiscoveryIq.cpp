#include "zindle/xmpp/ZinDiscoveryIq.h"

#include <QDomElement>
#include <QXmppUtils.h>

namespace {
ZinDiscoveryItem parseItem(const QDomElement &element)
{
    QXmppDiscoveryIq::Item base;
    base.setJid(element.attribute(QStringLiteral("jid")));
    base.setName(element.attribute(QStringLiteral("name")));
    base.setNode(element.attribute(QStringLiteral("node")));

    ZinDiscoveryItem item(base);
    item.setPrivacy(ZinDiscoveryItem::privacyFromText(element.attribute(QStringLiteral("privacy"))));
    item.setTopic(element.attribute(QStringLiteral("topic")));
    item.setOwner(element.attribute(QStringLiteral("owner")));
    item.setStatus(element.attribute(QStringLiteral("status")));
    item.setGuestUrl(element.attribute(QStringLiteral("guest_url")));
    item.setArchived(element.attribute(QStringLiteral("archived")) == QLatin1String("1"));
    item.setParticipantCount(element.attribute(QStringLiteral("participants")).toUInt());
    const QString lastActive = element.attribute(QStringLiteral("last_active"));
    if (!lastActive.isEmpty())
        item.setLastActive(QXmppUtils::datetimeFromString(lastActive));
    item.setZinId(element.attribute(QStringLiteral("id")).toUtf8());
    return item;
}
} // namespace

void ZinDiscoveryIq::parseElementFromChild(const QDomElement &element)
{
    QXmppDiscoveryIq::parseElementFromChild(element);
    m_items.clear();
    const QDomElement query = element.firstChildElement(QStringLiteral("query"));
    for (QDomElement item = query.firstChildElement(QStringLiteral("item")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("item"))) {
        m_items.append(parseItem(item));
    }
}
