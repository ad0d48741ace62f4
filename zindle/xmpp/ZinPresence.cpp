#include "zindle/xmpp/ZinPresence.h"

#include "zindle/xmpp/ZinXmppElements.h"
#include "zindle/xmpp/ZinXmppNamespaces.h"

#include <QUrl>

namespace {
const QString osTag = QStringLiteral("os");
} // namespace

ZinPresence::ZinPresence(const QXmppPresence &presence)
    : QXmppPresence(presence)
{
}

QByteArray ZinPresence::osVer() const
{
    return ZinXmppElements::find(extensions(), osTag, ZinXmppNamespaces::presence()).value().toUtf8();
}

void ZinPresence::setOsVer(const QByteArray &osVersion)
{
    QXmppElement element;
    if (!osVersion.isEmpty()) {
        element = ZinXmppElements::make(osTag, ZinXmppNamespaces::presence());
        element.setValue(QString::fromUtf8(osVersion));
    }
    QXmppElementList list = extensions();
    ZinXmppElements::replace(list, osTag, ZinXmppNamespaces::presence(), element);
    setExtensions(list);
}

QDateTime ZinPresence::idleSince() const
{
    return lastUserInteraction();
}

void ZinPresence::setIdleSince(const QDateTime &since)
{
    setLastUserInteraction(since);
}

QString ZinPresence::client() const
{
    return QUrl(capabilityNode()).path();
}
