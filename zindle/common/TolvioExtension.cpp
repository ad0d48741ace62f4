/*
 * Lets a stanza through two gates: it must be an IQ with a credentials query, and it must answer a
 * request noted by expectAnswer. Only then is it parsed and signalled; false leaves it to others.
 */
#include "zindle/common/TolvioExtension.h"

#include <QDomElement>
#include <QtDebug>

TolvioExtension::TolvioExtension()
{
    // Needed for callInfoReceived to cross a queued connection.
    qRegisterMetaType<TolvioIq>("TolvioIq");
}

void TolvioExtension::setClient(QXmppClient *client)
{
    QXmppClientExtension::setClient(client);
    m_pending.followConnectionOf(client);
}

void TolvioExtension::expectAnswer(const QString &id, const QString &to)
{
    m_pending.add(id, {to});
}

bool TolvioExtension::handleStanza(const QDomElement &stanza)
{
    if (stanza.tagName() != QLatin1String("iq") || !TolvioIq::isTolvioIq(stanza))
        return false;
    if (!m_pending.takeResult(stanza, "call info"))
        return false;
    TolvioIq iq;
    iq.parse(stanza);
    qDebug() << "call info for app id" << iq.appId();
    emit callInfoReceived(iq);
    return true;
}
