/*
 * Answers questions about mention names, senders and hosts from the session's connection. Nothing
 * is cached: each answer is read when asked, so it follows the roster and the connection as they
 * change. Once the connection is gone, the answers that need it become an empty id or false. The
 * emoticon preference comes from the application settings instead and works without a connection.
 */
#include "zindle/common/conversations/SessionRenderContext.h"

#include "zindle/common/ServerConnection.h"
#include "zindle/common/Settings.h"
#include "zindle/xmpp/ZinRosterManager.h"
#include "zindle/xmpp/ZinXmppClient.h"

#include <QXmppRosterManager.h>
#include <QXmppUtils.h>

SessionRenderContext::SessionRenderContext(ServerConnection *connection)
    : m_connection(connection)
{
}

QByteArray SessionRenderContext::ownUserId() const
{
    return m_connection ? m_connection->userId() : QByteArray();
}

bool SessionRenderContext::isOwnMentionName(const QString &name) const
{
    return m_connection && m_connection->isMyMentionName(name);
}

bool SessionRenderContext::isKnownMentionName(const QString &name) const
{
    if (!m_connection)
        return false;
    // Both sides are case-folded, so "Ann" finds a roster entry with "ANN". Entries without a
    // mention name are passed over, so an empty name is never known.
    const QString folded = name.toCaseFolded();
    ZinXmppClient *client = m_connection->client();
    const QXmppRosterManager *roster = client->findExtension<QXmppRosterManager>();
    if (!roster)
        return false;
    for (const QString &jid : roster->getRosterBareJids()) {
        const QString mentionName = client->zinRosterManager()->getRosterEntry(jid).mentionName();
        if (!mentionName.isEmpty() && mentionName.toCaseFolded() == folded)
            return true;
    }
    return false;
}

bool SessionRenderContext::isServiceSender(const QString &jid) const
{
    if (!m_connection)
        return false;
    if (m_connection->isServerJid(jid) && QXmppUtils::jidToUser(jid).isEmpty())
        return true;
    // Only a JID without a resource counts on this host: room@host does, room@host/nick does not.
    return QXmppUtils::jidToResource(jid).isEmpty() && QXmppUtils::jidToDomain(jid) == m_connection->mucHost();
}

bool SessionRenderContext::isServiceHost(const QString &host) const
{
    if (!m_connection || host.isEmpty())
        return false;
    const QString domain = m_connection->domain();
    // The dot in front of the domain keeps whole labels together: with example.com, a.example.com
    // matches and badexample.com does not.
    return host == m_connection->wwwHost() || host == domain || host.endsWith(QLatin1Char('.') + domain);
}

bool SessionRenderContext::builtinEmoticonsEnabled() const
{
    return Settings::instance()->enableEmoticons();
}
