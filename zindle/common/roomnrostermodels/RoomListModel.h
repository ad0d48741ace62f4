// The group's room directory, as the chat server's room host lists it: open rooms, private
// rooms, archived rooms, each section by name. Bound to the live connection at every connect
// and emptied at every disconnect; the service's room pushes keep it current in between.
// It also sends the room administration requests and reports the ones the service refuses.
#pragma once

#include "zindle/xmpp/ZinDiscoveryItem.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>

class ChatRoom;
class QXmppElement;
class QXmppIq;
class ServerConnection;
class ZinDiscoveryIq;
class ZinDiscoveryManager;

class RoomListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(ServerConnection *serverConnection READ serverConnection WRITE setServerConnection)

public:
    enum RoomRoles {
        JidRole = Qt::UserRole + 1,
        NameRole,
        NodeRole,
        PrivacyRole,
        TopicRole,
        ParticipantCountRole,
        LastActiveRole,
        ChannelTypeRole,
        IconQrcRole,
        RoomAdminRole,
        ArchivedRole,
        GuestUrlRole,
    };
    Q_ENUM(RoomRoles)
    enum Privacy { Public = 0, Private = 1 };
    Q_ENUM(Privacy)

    explicit RoomListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    ServerConnection *serverConnection() const;
    // Binds the model to a connection and requests the room list.
    void setServerConnection(ServerConnection *serverConnection);
    void clear();
    // Asks the room host for the list again.
    void refresh();

    bool contains(const QString &roomJid) const;
    // The role's value for the listed room; invalid when the room is not listed.
    QVariant roomValue(const QString &roomJid, int role) const;
    // The role named so at that row; an unknown name gives the room's name.
    Q_INVOKABLE QVariant get(int row, const QString &roleName) const;
    bool isRoomAdmin(const QString &roomJid) const;
    bool isPublic(const QString &roomJid) const;
    QString guestUrl(const QString &roomJid) const;
    QByteArray webId(const QString &roomJid) const;
    // Opens the room's conversation; null without a live connection.
    ChatRoom *joinRoom(const QString &roomJid);

    // Lists one more room at its place; callers make sure it is not listed yet.
    void insertItem(const ZinDiscoveryItem &item);
    // Applies a room push from the service: deleted, changed or new rooms.
    void applyPush(const QList<ZinDiscoveryItem> &items);

    void renameRoom(const QString &roomJid, const QString &name);
    void setArchived(const QString &roomJid, bool archived);
    void setGuestAccess(const QString &roomJid, bool on);
    // 1 (public) or anything else (private).
    void setPrivacy(const QString &roomJid, int privacy);
    void destroyRoom(const QString &roomJid);

    // Directory order: open, private, archived; then by case-folded name.
    static bool roomLessThan(const ZinDiscoveryItem &a, const ZinDiscoveryItem &b);
    static QString sectionTitle(const ZinDiscoveryItem &item);
    static QString lastActiveText(const QDateTime &lastActive, const QDateTime &now);

signals:
    void roomRenamed(const QString &jid, const QString &rename);
    void roomChanged(const QString &jid);
    // The service refused an administration request for the room.
    void requestRefused(const QString &jid, const QString &errorText);

private slots:
    void onItemsReceived(const ZinDiscoveryIq &iq);
    void onJoinInfoReceived(const ZinDiscoveryIq &updatedIq);
    void onIqReceived(const QXmppIq &iq);

private:
    QVariant itemData(const ZinDiscoveryItem &item, int role) const;
    int lowerBound(const ZinDiscoveryItem &item) const;
    // The row of the listed item, -1 when it is not found.
    int findRow(const ZinDiscoveryItem &item) const;
    void removeItem(const QString &roomJid);
    void sendAdminRequest(const QString &roomJid, const QXmppElement &query);
    void sendServiceQuery(const QString &roomJid, const QString &childName, const QString &text);

    QPointer<ZinDiscoveryManager> m_discoveryManager;
    QList<ZinDiscoveryItem> m_items;
    QHash<QString, ZinDiscoveryItem> m_index;
    QPointer<ServerConnection> m_serverConnection;
    // The connection attempt the model was bound for: its list reports that attempt's step.
    quint64 m_connectionAttempt = 0;
    QString m_roomListRequestId;
    // Administration requests waiting for their answer: id -> room JID.
    QHash<QString, QString> m_adminRequests;
};
