#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QXmppPresence.h>

// A presence with the service's additions. Everything is kept in the base presence's
// extensions, so a ZinPresence can be passed on as a plain QXmppPresence (for example to
// QXmppClient::setClientPresence) without losing anything.
class ZinPresence : public QXmppPresence
{
public:
    // Kind of mobile client a contact uses (roster item attribute "mobile").
    enum Mobile { NotMobile = 0, IPhone = 1, Android = 2, OtherMobile = 3 };

    ZinPresence(const QXmppPresence &presence = QXmppPresence());

    QByteArray osVer() const;
    void setOsVer(const QByteArray &osVersion);

    // Null when not idle (XEP-0319).
    QDateTime idleSince() const;
    void setIdleSince(const QDateTime &since);

    // The sender's client id: the path of its capability node (XEP-0115) after the service's
    // domain, such as "/client/android"; empty without a capability node. ZinXmppClient
    // announces the node of the presence it is given.
    QString client() const;
};
