/*
 * Takes room pushes out of the client's stanza stream. handleStanza picks IQ sets whose query is
 * in the room-info namespace, has comesFromService check the sender, hands the parsed items to the
 * room list model and answers with a result. Returning false leaves a stanza unclaimed.
 */
#include "zindle/common/roomnrostermodels/RoomPushManager.h"

#include "zindle/common/ServerConnection.h"
#include "zindle/common/ServiceNamespaces.h"
#include "zindle/common/roomnrostermodels/RoomListModel.h"
#include "zindle/xmpp/ZinDiscoveryIq.h"

#include <QDomElement>
#include <QXmppClient.h>

RoomPushManager::RoomPushManager(RoomListModel *model, ServerConnection *serverConnection)
    : m_model(model)
    , m_serverConnection(serverConnection)
{
}

// Without a connection no sender counts as the service, so a push is then turned down.
bool RoomPushManager::comesFromService(const QString &from) const
{
    return m_serverConnection && (from == m_serverConnection->mucHost() || m_serverConnection->isServerJid(from));
}

bool RoomPushManager::handleStanza(const QDomElement &stanza)
{
    const QDomElement query = stanza.firstChildElement(QStringLiteral("query"));
    if (stanza.tagName() != QLatin1String("iq") || stanza.attribute(QStringLiteral("type")) != QLatin1String("set")
        || query.namespaceURI() != ServiceNamespaces::roomInfo())
        return false;
    const QString from = stanza.attribute(QStringLiteral("from"));
    if (!comesFromService(from)) {
        qWarning() << "room push from" << from << "ignored";
        return false;
    }
    ZinDiscoveryIq push;
    push.parse(stanza);
    if (m_model)
        m_model->applyPush(push.items());

    // The result repeats the push's id so that the sender can pair the two. It goes out even when
    // the model is gone and nothing was applied.
    QXmppIq result(QXmppIq::Result);
    result.setId(push.id());
    result.setTo(from);
    client()->sendPacket(result);
    return true;
}
