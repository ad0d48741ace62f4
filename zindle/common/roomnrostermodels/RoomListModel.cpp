#include "zindle/common/roomnrostermodels/RoomListModel.h"

#include "zindle/common/ServerConnection.h"
#include "zindle/xmpp/ZinDiscoveryIq.h"
#include "zindle/xmpp/ZinDiscoveryManager.h"
#include "zindle/xmpp/ZinXmppClient.h"

#include <QtDebug>

RoomListModel::RoomListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int RoomListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_items.size();
}

QVariant RoomListModel::data(const QModelIndex &index, int role) const
{
    if (index.column() != 0 || index.row() < 0 || index.row() >= m_items.size())
        return QVariant();
    if (role == Qt::DisplayRole)
        return m_items.at(index.row()).name();
    return QVariant();
}

void RoomListModel::setServerConnection(ServerConnection *serverConnection)
{
    clear();
    m_serverConnection = serverConnection;
    m_discoveryManager = serverConnection->client()->zinDiscoveryManager();
    connect(m_discoveryManager, &ZinDiscoveryManager::itemsReceived, this, &RoomListModel::onItemsReceived,
            Qt::UniqueConnection);
    m_discoveryManager->requestItems(serverConnection->mucHost(), QStringLiteral("Rooms"));
}

void RoomListModel::clear()
{
    beginResetModel();
    m_items.clear();
    m_index.clear();
    endResetModel();
}

bool RoomListModel::contains(const QString &roomJid) const
{
    return m_index.contains(roomJid);
}

QVariant RoomListModel::roomValue(const QString &roomJid, int role) const
{
    const auto item = m_index.constFind(roomJid);
    if (item == m_index.constEnd())
        return QVariant();
    if (role == NameRole || role == Qt::DisplayRole)
        return item->name();
    return QVariant();
}

void RoomListModel::insertItem(const ZinDiscoveryItem &item)
{
    const int row = m_items.size();
    beginInsertRows(QModelIndex(), row, row);
    m_index.insert(item.jid(), item);
    m_items.append(item);
    endInsertRows();
}

void RoomListModel::onItemsReceived(const ZinDiscoveryIq &iq)
{
    if (m_items.isEmpty()) {
        if (m_serverConnection)
            m_serverConnection->incrementLoadingCounter(ServerConnection::RoomListStep);
    } else {
        beginRemoveRows(QModelIndex(), 0, m_items.size() - 1);
        m_items.clear();
        m_index.clear();
        endRemoveRows();
    }
    const QList<ZinDiscoveryItem> items = iq.items();
    qDebug() << "beginInsertRows" << items.size();
    if (items.isEmpty())
        return;
    beginInsertRows(QModelIndex(), 0, items.size() - 1);
    m_items = items;
    for (const ZinDiscoveryItem &item : items)
        m_index.insert(item.jid(), item);
    endInsertRows();
}
