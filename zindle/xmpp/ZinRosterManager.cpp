#include "zindle/xmpp/ZinRosterManager.h"

#include <QDomElement>
#include <QXmppClient.h>
#include <QXmppRosterManager.h>
#include <QXmppUtils.h>

namespace {
const QString rosterXmlns = QStringLiteral("jabber:iq:roster");

ZinPresence::Mobile mobileFromText(const QString &text)
{
    const int value = text.toInt();
    if (value < ZinPresence::NotMobile || value > ZinPresence::OtherMobile)
        return ZinPresence::NotMobile;
    return static_cast<ZinPresence::Mobile>(value);
}
} // namespace

void ZinRosterManager::setClient(QXmppClient *client)
{
    QXmppClientExtension::setClient(client);
    m_rosterManager = client->findExtension<QXmppRosterManager>();
    if (m_rosterManager) {
        connect(m_rosterManager, &QXmppRosterManager::presenceChanged, this,
                [this](const QString &bareJid, const QString &) { emit presenceChanged(bareJid); });
    }
}

bool ZinRosterManager::isFromOwnAccount(const QDomElement &element)
{
    const QString from = element.attribute(QStringLiteral("from"));
    return from.isEmpty() || from == client()->configuration().jidBare();
}

bool ZinRosterManager::handleStanza(const QDomElement &element)
{
    if (element.tagName() != QLatin1String("iq"))
        return false;
    const QDomElement query = element.firstChildElement(QStringLiteral("query"));
    if (query.namespaceURI() != rosterXmlns || !isFromOwnAccount(element))
        return false;
    const QString type = element.attribute(QStringLiteral("type"));
    if (type == QLatin1String("result"))
        m_extras.clear();
    else if (type != QLatin1String("set"))
        return false;

    for (QDomElement item = query.firstChildElement(QStringLiteral("item")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("item"))) {
        const QString bareJid = item.attribute(QStringLiteral("jid"));
        if (item.attribute(QStringLiteral("subscription")) == QLatin1String("remove")) {
            m_extras.remove(bareJid);
            continue;
        }
        Extras extras;
        extras.mentionName = item.attribute(QStringLiteral("mention_name"));
        extras.mobile = mobileFromText(item.attribute(QStringLiteral("mobile")));
        m_extras.insert(bareJid, extras);
    }
    return false;
}

ZinRosterItem ZinRosterManager::getRosterEntry(const QString &bareJid) const
{
    ZinRosterItem item(m_rosterManager ? m_rosterManager->getRosterEntry(bareJid) : QXmppRosterIq::Item());
    const auto found = m_extras.constFind(bareJid);
    if (found != m_extras.constEnd()) {
        item.setMentionName(found->mentionName);
        item.setMobile(found->mobile);
    }
    return item;
}

QString ZinRosterManager::getJidForMention(const QString &mentionName) const
{
    if (mentionName.isEmpty())
        return QString();
    for (auto it = m_extras.constBegin(); it != m_extras.constEnd(); ++it) {
        if (it->mentionName == mentionName)
            return it.key();
    }
    return QString();
}

ZinPresence ZinRosterManager::getPresenceForBareJid(const QString &bareJid) const
{
    ZinPresence best(QXmppPresence(QXmppPresence::Unavailable));
    best.setFrom(bareJid);
    if (!m_rosterManager)
        return best;
    bool found = false;
    const auto presences = m_rosterManager->getAllPresencesForBareJid(bareJid);
    for (const QXmppPresence &presence : presences) {
        if (presence.type() != QXmppPresence::Available)
            continue;
        if (!found || presence.priority() > best.priority()) {
            best = ZinPresence(presence);
            found = true;
        }
    }
    return best;
}
