#include "zindle/common/EmoticonPushExtension.h"

#include "zindle/common/Emoticon.h"
#include "zindle/common/ServerConnection.h"
#include "zindle/common/ServiceNamespaces.h"

#include <QDomElement>
#include <QXmppClient.h>
#include <QXmppIq.h>
#include <QtDebug>

EmoticonPushExtension::EmoticonPushExtension(ServerConnection *session)
    : m_session(session)
{
}

EmoticonPushExtension::~EmoticonPushExtension() = default;

bool EmoticonPushExtension::handleStanza(const QDomElement &stanza)
{
    const QDomElement query = stanza.firstChildElement(QStringLiteral("query"));
    const QDomElement item = query.firstChildElement(QStringLiteral("item"));
    if (stanza.tagName() != QLatin1String("iq") || stanza.attribute(QStringLiteral("type")) != QLatin1String("set")
        || item.isNull() || query.namespaceURI() != ServiceNamespaces::emoticons() || !m_session)
        return false;
    const QString from = stanza.attribute(QStringLiteral("from"));
    if (!m_session->isServerJid(from)) {
        qWarning() << "ignoring an emoticon push from" << from;
        return false;
    }

    for (QDomElement emoticon = item; !emoticon.isNull(); emoticon = emoticon.nextSiblingElement(QStringLiteral("item")))
        EmoticonTable::store(Emoticon::fromElement(emoticon));

    QXmppIq acknowledgement(QXmppIq::Result);
    acknowledgement.setId(stanza.attribute(QStringLiteral("id")));
    acknowledgement.setTo(from);
    client()->sendPacket(acknowledgement);
    return true;
}
