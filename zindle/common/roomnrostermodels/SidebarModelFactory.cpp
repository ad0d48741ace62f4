/*
 * Hands out one shared, date-sorted proxy per conversation and kind, and feeds the models behind
 * them from incoming stanzas. model() creates a pair on first use and files the source model under
 * its JID; handleStanza finds it again by the stanza's sender and the query's namespace. Pushes
 * are only acknowledged, while results and errors go to the model if it is still waiting for that
 * id. Deleted models drop out of m_models through their destroyed signal.
 */
#include "zindle/common/roomnrostermodels/SidebarModelFactory.h"

#include "zindle/common/ServerConnection.h"

#include <QDomElement>
#include <QSortFilterProxyModel>
#include <QXmppIq.h>

SidebarModelFactory::SidebarModelFactory(ServerConnection *serverConnection)
    : m_serverConnection(serverConnection)
{
}

QSortFilterProxyModel *SidebarModelFactory::model(const QString &jid, SidebarModel::SidebarType type)
{
    // The cast relies on each model being created below with its proxy as parent; giving a model
    // another parent would make this return null.
    if (SidebarModel *existing = findModel(jid, type))
        return qobject_cast<QSortFilterProxyModel *>(existing->parent());

    // Callers share the proxy, so the session's factory owns it.
    auto *proxy = new QSortFilterProxyModel(this);
    auto *model = new SidebarModel(proxy);
    model->setJid(jid);
    model->setType(type);
    model->setServerConnection(m_serverConnection);
    connect(model, &QObject::destroyed, this, &SidebarModelFactory::sidebarModelDeleted);
    m_models.insert(jid, model);
    proxy->setSourceModel(model);
    proxy->setSortRole(SidebarModel::ItemDateRole);
    proxy->setDynamicSortFilter(true);
    // Together with the dynamic filter, this one call also sorts rows that arrive later, so the
    // order in which the model inserts them does not show.
    proxy->sort(0, Qt::DescendingOrder);
    return proxy;
}

// A JID can have two entries, one for files and one for links. Entries with equal keys are
// adjacent in a QMultiHash, so the walk ends at the first different key.
SidebarModel *SidebarModelFactory::findModel(const QString &jid, SidebarModel::SidebarType type) const
{
    for (auto it = m_models.constFind(jid); it != m_models.constEnd() && it.key() == jid; ++it) {
        if (*it && (*it)->type() == type)
            return *it;
    }
    return nullptr;
}

bool SidebarModelFactory::handleStanza(const QDomElement &stanza)
{
    const QDomElement query = stanza.firstChildElement(QStringLiteral("query"));
    if (stanza.tagName() != QLatin1String("iq") || query.isNull())
        return false;
    SidebarModel::SidebarType type = SidebarModel::NoneSidebar;
    if (query.namespaceURI() == SidebarModel::queryNamespace(SidebarModel::FileSidebar))
        type = SidebarModel::FileSidebar;
    else if (query.namespaceURI() == SidebarModel::queryNamespace(SidebarModel::LinkSidebar))
        type = SidebarModel::LinkSidebar;
    qDebug() << "sidebar type" << type;
    if (type == SidebarModel::NoneSidebar)
        return false;

    // Queries go to the conversation's JID, so the answer's sender has to match that string
    // exactly.
    SidebarModel *model = findModel(stanza.attribute(QStringLiteral("from")), type);
    if (!model)
        return false;
    const QString iqType = stanza.attribute(QStringLiteral("type"));
    const QString id = stanza.attribute(QStringLiteral("id"));
    if (iqType == QLatin1String("set")) {
        // Pushes are acknowledged; only answers to our own requests change the list.
        acknowledge(stanza);
        return true;
    }
    if (!model->isPending(id))
        return false;
    if (iqType == QLatin1String("result"))
        model->handleResult(query.childNodes(), id);
    else if (iqType == QLatin1String("error"))
        model->forgetRequest(id);
    else
        return false;
    return true;
}

void SidebarModelFactory::acknowledge(const QDomElement &stanza)
{
    QXmppIq result(QXmppIq::Result);
    result.setId(stanza.attribute(QStringLiteral("id")));
    result.setTo(stanza.attribute(QStringLiteral("from")));
    if (m_serverConnection)
        m_serverConnection->sendPacket(result);
}

void SidebarModelFactory::sidebarModelDeleted(QObject *model)
{
    for (auto it = m_models.begin(); it != m_models.end();) {
        // A QPointer is already null when its object emits destroyed, so the null test is what
        // normally matches. The pointer passed in is only compared, since the SidebarModel part of
        // the object no longer exists by then.
        if (it->isNull() || static_cast<QObject *>(it->data()) == model)
            it = m_models.erase(it);
        else
            ++it;
    }
}
