#include "zindle/xmpp/ZinMessage.h"

#include "zindle/xmpp/ZinXmppElements.h"
#include "zindle/xmpp/ZinXmppNamespaces.h"

#include <QXmppUtils.h>

namespace {
const QString infoTag = QStringLiteral("info");
const QString serviceTag = QStringLiteral("service");
const QString guestUrlTag = QStringLiteral("guest-url");

QXmppElement serviceElement(const QXmppMessage &message, const QString &tagName)
{
    return ZinXmppElements::find(message.extensions(), tagName, ZinXmppNamespaces::message());
}
} // namespace

ZinMessage::ZinMessage(const QXmppMessage &message)
    : QXmppMessage(message)
{
}

ZinMessage::Type ZinMessage::type() const
{
    if (!serviceElement(*this, infoTag).isNull())
        return Info;
    return static_cast<Type>(QXmppMessage::type());
}

void ZinMessage::setType(Type type)
{
    QXmppElementList list = extensions();
    QXmppElement marker;
    if (type == Info)
        marker = ZinXmppElements::make(infoTag, ZinXmppNamespaces::message());
    else
        QXmppMessage::setType(static_cast<QXmppMessage::Type>(type));
    ZinXmppElements::replace(list, infoTag, ZinXmppNamespaces::message(), marker);
    setExtensions(list);
}

QDateTime ZinMessage::zinStamp() const
{
    const QXmppElement service = serviceElement(*this, serviceTag);
    if (service.isNull())
        return QDateTime();
    return QXmppUtils::datetimeFromString(service.attribute(QStringLiteral("stamp")));
}

QString ZinMessage::fromJid() const
{
    return serviceElement(*this, serviceTag).attribute(QStringLiteral("sender"));
}

bool ZinMessage::guestUrlStatusChange() const
{
    return !serviceElement(*this, guestUrlTag).isNull();
}

QString ZinMessage::guestUrl() const
{
    return serviceElement(*this, guestUrlTag).attribute(QStringLiteral("url"));
}
