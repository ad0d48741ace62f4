#include "zindle/common/RoomInvitation.h"

#include "zindle/common/ServiceNamespaces.h"

#include <QXmppMessage.h>
#include <QtDebug>

RoomInvitation RoomInvitation::fromMessage(const QXmppMessage &message)
{
    static const QString mucUserNamespace = QStringLiteral("http://jabber.org/protocol/muc#user");
    const QString roomInfoNamespace = ServiceNamespaces::roomInfo();

    RoomInvitation invitation;
    invitation.room = message.from();
    for (const QXmppElement &x : message.extensions()) {
        if (x.tagName() != QLatin1String("x"))
            continue;
        const QString xmlns = x.attribute(QStringLiteral("xmlns"));
        if (xmlns == mucUserNamespace) {
            const QXmppElement invite = x.firstChildElement(QStringLiteral("invite"));
            invitation.inviter = invite.attribute(QStringLiteral("from"));
            invitation.reason = invite.firstChildElement(QStringLiteral("reason")).value();
            qDebug() << "inviter" << invitation.inviter << "reason" << invitation.reason;
        } else if (xmlns == roomInfoNamespace) {
            invitation.name = x.firstChildElement(QStringLiteral("name")).value();
            invitation.privacy = x.firstChildElement(QStringLiteral("privacy")).value() == QLatin1String("public")
                ? ZinDiscoveryItem::Public
                : ZinDiscoveryItem::Private;
            invitation.topic = x.firstChildElement(QStringLiteral("topic")).value();
        }
    }
    return invitation;
}
