#pragma once

#include "zindle/xmpp/ZinPresence.h"

#include <QXmppRosterIq.h>

// A roster item with the service's attributes (mention name, mobile kind).
class ZinRosterItem : public QXmppRosterIq::Item
{
public:
    ZinRosterItem(const QXmppRosterIq::Item &item = QXmppRosterIq::Item());

    QString mentionName() const { return m_mentionName; }
    void setMentionName(const QString &mentionName) { m_mentionName = mentionName; }

    ZinPresence::Mobile mobile() const { return m_mobile; }
    void setMobile(ZinPresence::Mobile mobile) { m_mobile = mobile; }

private:
    QString m_mentionName;
    ZinPresence::Mobile m_mobile = ZinPresence::NotMobile;
};
