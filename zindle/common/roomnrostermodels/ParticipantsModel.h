// The occupants of one multi-user room, one row per occupant JID (room JID with the nickname
// as resource), ordered by case-folded occupant JID.
#pragma once

#include "zindle/common/roomnrostermodels/SortedStringListModel.h"
#include "zindle/xmpp/ZinDiscoveryItem.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>

class QXmppMucRoom;
class RosterModel;
class TabCompleteSortProxyModel;

class ParticipantsModel : public SortedStringListModel
{
    Q_OBJECT

public:
    // The roster's presence changes refresh the rows of the people concerned.
    ParticipantsModel(RosterModel *roster, ZinDiscoveryItem::Privacy roomPrivacy, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role) const override;
    QString mentionName(const QString &occupantJid) const override;

    // Attaches a room (or none) and lists its occupants.
    void setRoom(QXmppMucRoom *room);
    void setRoomPrivacy(ZinDiscoveryItem::Privacy roomPrivacy);

    // The special names and the occupants for Tab completion; made on first request.
    TabCompleteSortProxyModel *tabCompleteModel();

    // Whether the person is in the room now.
    bool containsBareJid(const QString &bareJid) const;
    QString realBareJid(const QString &occupantJid) const;
    // The occupant's PresenceCode.
    int presenceStatus(const QString &occupantJid) const;
    bool isAdmin(const QString &occupantJid) const;

    static QString idleText(const QDateTime &since, const QDateTime &now);

public slots:
    void onPresenceChanged(const QString &bareJid);

private slots:
    void onParticipantsReset();
    void onItemAdded(const QString &occupantJid);
    void onItemChanged(const QString &occupantJid);
    void onItemRemoved(const QString &occupantJid);

private:
    QString nickName(const QString &occupantJid) const;

    QPointer<QXmppMucRoom> m_room;
    ZinDiscoveryItem::Privacy m_roomPrivacy;
    QHash<QString, QString> m_occupantIndex; // real bare JID -> occupant JID
    TabCompleteSortProxyModel *m_tabCompleteModel = nullptr;
};
