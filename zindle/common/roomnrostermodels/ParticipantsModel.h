// The occupants of one multi-user room, one row per occupant JID (room JID with the nickname
// as resource), ordered by case-folded occupant JID.
#pragma once

#include "zindle/common/roomnrostermodels/SortedStringListModel.h"
#include "zindle/xmpp/ZinDiscoveryItem.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>

#include <functional>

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

    // How accounts are named: by this model's roster unless set (the own account is in no roster).
    void setAccountNames(std::function<QString(const QString &bareJid)> nameOf);
    // An account's name changed outside the roster.
    void forgetAccountNames();
    // How the room names a person: by the account where the room tells it (its name, or its
    // address when it has none), with a nickname that differs from that name beside it, and
    // with the address when another account has the same name, so no two accounts look
    // alike; by the nickname alone where the room does not tell the account.
    QString personName(const QString &account, const QString &nick) const;
    QString occupantName(const QString &occupantJid) const;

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
    QString accountName(const QString &bareJid) const;
    // Whether another account of the roster or the room goes by the same name.
    bool nameIsShared(const QString &account, const QString &name) const;

    QPointer<QXmppMucRoom> m_room;
    QPointer<RosterModel> m_roster;
    std::function<QString(const QString &bareJid)> m_accountNames;
    // The roster's and the room's accounts by the name they show (simplified, case-folded);
    // made on first use, so naming every occupant does not walk the room for each.
    mutable QHash<QString, QStringList> m_rosterNames;
    mutable bool m_rosterNamesValid = false;
    mutable QHash<QString, QStringList> m_occupantNames;
    mutable bool m_occupantNamesValid = false;
    ZinDiscoveryItem::Privacy m_roomPrivacy;
    QHash<QString, QString> m_occupantIndex; // real bare JID -> occupant JID
    TabCompleteSortProxyModel *m_tabCompleteModel = nullptr;
};
