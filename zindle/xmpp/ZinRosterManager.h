#pragma once

#include "zindle/xmpp/ZinPresence.h"
#include "zindle/xmpp/ZinRosterItem.h"

#include <QHash>
#include <QXmppClientExtension.h>

class QXmppRosterManager;

// Companion of the library's roster manager: reads the service's attributes of roster items
// from the raw roster results and pushes (which the library drops), and answers the
// questions the client asks about contacts. It never consumes a stanza.
class ZinRosterManager : public QXmppClientExtension
{
    Q_OBJECT

public:
    // The roster entry with its mention name and mobile kind; empty for unknown JIDs.
    ZinRosterItem getRosterEntry(const QString &bareJid) const;
    // The bare JID whose mention name is exactly mentionName; empty when unknown.
    QString getJidForMention(const QString &mentionName) const;
    // The contact's current presence: its available resource of highest priority,
    // or an unavailable presence when none is online.
    ZinPresence getPresenceForBareJid(const QString &bareJid) const;

    bool handleStanza(const QDomElement &element) override;

Q_SIGNALS:
    // A contact's presence changed (any of its resources).
    void presenceChanged(const QString &bareJid);

protected:
    void setClient(QXmppClient *client) override;

private:
    struct Extras {
        QString mentionName;
        ZinPresence::Mobile mobile = ZinPresence::NotMobile;
    };

    bool isFromOwnAccount(const QDomElement &element);

    QXmppRosterManager *m_rosterManager = nullptr; // the library's, found when added to a client

    QHash<QString, Extras> m_extras; // by bare JID
};
