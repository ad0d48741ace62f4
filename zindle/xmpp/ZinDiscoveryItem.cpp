#include "zindle/xmpp/ZinDiscoveryItem.h"

ZinDiscoveryItem::ZinDiscoveryItem(const QXmppDiscoveryIq::Item &item)
    : QXmppDiscoveryIq::Item(item)
{
}

ZinDiscoveryItem::Privacy ZinDiscoveryItem::privacyFromText(const QString &text)
{
    if (text == QLatin1String("public"))
        return Public;
    if (text == QLatin1String("private"))
        return Private;
    return PrivacyUnset;
}

QString ZinDiscoveryItem::privacyText(Privacy privacy)
{
    switch (privacy) {
    case Public:
        return QStringLiteral("public");
    case Private:
        return QStringLiteral("private");
    case PrivacyUnset:
        break;
    }
    return QString();
}
