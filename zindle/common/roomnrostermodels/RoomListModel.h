// The group's room directory, as the chat server's room host lists it. Bound to the live
// connection at every connect and emptied at every disconnect.
#pragma once

#include "zindle/xmpp/ZinDiscoveryItem.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>

class ServerConnection;
class ZinDiscoveryIq;
class ZinDiscoveryManager;

class RoomListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Roles {
        NameRole = Qt::UserRole + 2,
    };

    explicit RoomListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Binds the model to a connection and requests the room list.
    void setServerConnection(ServerConnection *serverConnection);
    void clear();
    bool contains(const QString &roomJid) const;
    // The role's value for the listed room; invalid when the room is not listed.
    QVariant roomValue(const QString &roomJid, int role) const;
    // Lists one more room; callers check first that it is not listed.
    void insertItem(const ZinDiscoveryItem &item);

signals:
    void roomRenamed(const QString &jid, const QString &rename);

private slots:
    void onItemsReceived(const ZinDiscoveryIq &iq);

private:
    QList<ZinDiscoveryItem> m_items;
    QHash<QString, ZinDiscoveryItem> m_index;
    QPointer<ZinDiscoveryManager> m_discoveryManager;
    QPointer<ServerConnection> m_serverConnection;
};
