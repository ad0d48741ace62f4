/*
 * Mirrors a chat room's occupants as sorted rows and works out for each row the name, status, idle
 * time and admin mark that a view shows. Room signals reach the item slots, which update the rows
 * through the base class and, on joins and departures, m_occupantIndex, the map that leads a
 * roster presence change back to a row. Names pass from data through occupantName to personName,
 * which asks nameIsShared whether the address must be added. That check uses two lazily built name
 * tables, so a change of names or occupants has to clear their valid flags.
 */
#include "zindle/common/roomnrostermodels/ParticipantsModel.h"

#include "zindle/common/Utils.h"
#include "zindle/common/roomnrostermodels/JoinModel.h"
#include "zindle/common/roomnrostermodels/RosterModel.h"
#include "zindle/common/roomnrostermodels/SpecialMentionNameModel.h"
#include "zindle/common/roomnrostermodels/TabCompleteSortProxyModel.h"
#include "zindle/common/roomnrostermodels/UserRoles.h"

#include <QDebug>
#include <QFont>
#include <QXmppMucManager.h>
#include <QXmppUtils.h>

// The default naming function reads m_roster at call time, so it gives an empty name when no
// roster was passed or the roster is gone.
ParticipantsModel::ParticipantsModel(RosterModel *roster, ZinDiscoveryItem::Privacy roomPrivacy, QObject *parent)
    : SortedStringListModel(parent)
    , m_roomPrivacy(roomPrivacy)
    , m_roster(roster)
    , m_accountNames([this](const QString &bareJid) { return m_roster ? m_roster->name(bareJid) : QString(); })
{
    if (!roster)
        return;
    connect(roster, &RosterModel::presenceChanged, this, &ParticipantsModel::onPresenceChanged);
    // Roster edits just mark both tables stale, and the next nameIsShared call rebuilds them. The
    // occupant table is included because its names come from the same accountName lookup.
    const auto forgetNames = [this] {
        m_rosterNamesValid = false;
        m_occupantNamesValid = false;
    };
    connect(roster, &QAbstractItemModel::modelReset, this, forgetNames);
    connect(roster, &QAbstractItemModel::rowsInserted, this, forgetNames);
    connect(roster, &QAbstractItemModel::rowsRemoved, this, forgetNames);
    connect(roster, &QAbstractItemModel::dataChanged, this, forgetNames);
}

void ParticipantsModel::setAccountNames(std::function<QString(const QString &bareJid)> nameOf)
{
    // The tables hold names from the former function, so they are dropped with it. The new
    // function must be callable, since accountName calls it without a check.
    m_accountNames = std::move(nameOf);
    forgetAccountNames();
}

void ParticipantsModel::forgetAccountNames()
{
    m_rosterNamesValid = false;
    m_occupantNamesValid = false;
}

QString ParticipantsModel::accountName(const QString &bareJid) const
{
    return m_accountNames(bareJid);
}

namespace {

// Evens out spacing and case so that names that look alike collide: "Ann   Lee" and "ann lee" both
// give "ann lee".
QString nameKey(const QString &name)
{
    return name.simplified().toCaseFolded();
}

} // namespace

// Looks the folded name up among the roster's accounts, then among the occupants, and stops at the
// first match that belongs to a different account. The person's own entry, which may stand in both
// tables, is no clash.
bool ParticipantsModel::nameIsShared(const QString &account, const QString &name) const
{
    const QString key = nameKey(name);
    if (m_roster && !m_rosterNamesValid) {
        m_rosterNames.clear();
        for (int row = 0; row < m_roster->rowCount(); ++row) {
            const QString other = m_roster->idAt(row);
            m_rosterNames[nameKey(accountName(other))].append(other);
        }
        m_rosterNamesValid = true;
    }
    for (const QString &other : m_rosterNames.value(key)) {
        if (other != account)
            return true;
    }
    if (!m_occupantNamesValid) {
        m_occupantNames.clear();
        for (auto it = m_occupantIndex.cbegin(); it != m_occupantIndex.cend(); ++it) {
            // Occupants whose account the room does not tell share the empty key, which names
            // nobody, so it stays out of the table.
            if (!it.key().isEmpty())
                m_occupantNames[nameKey(accountName(it.key()))].append(it.key());
        }
        m_occupantNamesValid = true;
    }
    for (const QString &other : m_occupantNames.value(key)) {
        if (other != account)
            return true;
    }
    return false;
}

// An account named "Ann Lee" with the nickname "annie" gives "Ann Lee (annie)", and a second Ann
// Lee adds the address in another pair of brackets. A nickname that differs just in spacing is
// dropped, but one that differs in case is kept, as this comparison does not fold case.
QString ParticipantsModel::personName(const QString &account, const QString &nick) const
{
    if (account.isEmpty())
        return nick;
    const QString name = accountName(account);
    // Returning here keeps nameless accounts away from nameIsShared, where they would all match
    // under the empty key.
    if (name.isEmpty())
        return nick + QStringLiteral(" (") + account + QLatin1Char(')');
    QString shown = name;
    if (!nick.isEmpty() && nick.simplified() != name.simplified())
        shown += QStringLiteral(" (") + nick + QLatin1Char(')');
    if (nameIsShared(account, name))
        shown += QStringLiteral(" (") + account + QLatin1Char(')');
    return shown;
}

QString ParticipantsModel::occupantName(const QString &occupantJid) const
{
    return personName(realBareJid(occupantJid), nickName(occupantJid));
}

void ParticipantsModel::setRoom(QXmppMucRoom *room)
{
    // Without this, a former room that is still alive would go on changing the rows of the new
    // one.
    if (m_room)
        m_room->disconnect(this);
    m_room = room;
    // Runs for a null room too, which empties the list and the index.
    onParticipantsReset();
    if (!room)
        return;
    connect(room, &QXmppMucRoom::joined, this, &ParticipantsModel::onParticipantsReset);
    connect(room, &QXmppMucRoom::left, this, &ParticipantsModel::onParticipantsReset);
    connect(room, &QXmppMucRoom::participantAdded, this, &ParticipantsModel::onItemAdded);
    connect(room, &QXmppMucRoom::participantChanged, this, &ParticipantsModel::onItemChanged);
    connect(room, &QXmppMucRoom::participantRemoved, this, &ParticipantsModel::onItemRemoved);
}

void ParticipantsModel::setRoomPrivacy(ZinDiscoveryItem::Privacy roomPrivacy)
{
    m_roomPrivacy = roomPrivacy;
    // presenceStatus depends on the privacy, so any row may now show another status.
    onParticipantsReset();
}

TabCompleteSortProxyModel *ParticipantsModel::tabCompleteModel()
{
    if (!m_tabCompleteModel) {
        m_tabCompleteModel = new TabCompleteSortProxyModel(this);
        auto *specialNames = new SpecialMentionNameModel(m_tabCompleteModel);
        m_tabCompleteModel->setSourceModel(new JoinModel(specialNames, this, m_tabCompleteModel));
    }
    return m_tabCompleteModel;
}

bool ParticipantsModel::containsBareJid(const QString &bareJid) const
{
    return m_occupantIndex.contains(bareJid);
}

// Empty without a room, and also when the room does not tell the occupant's account.
QString ParticipantsModel::realBareJid(const QString &occupantJid) const
{
    return m_room ? QXmppUtils::jidToBareJid(m_room->participantFullJid(occupantJid)) : QString();
}

QString ParticipantsModel::nickName(const QString &occupantJid) const
{
    return QXmppUtils::jidToResource(occupantJid);
}

// Visitors are handled first and get the two guest codes from their room presence: Online and Chat
// count as available, other states as away. For the rest, RosterModel is asked about the account
// if the room shows them present or is public; otherwise their unavailable room presence decides.
int ParticipantsModel::presenceStatus(const QString &occupantJid) const
{
    if (!m_room)
        return PresenceOffline;
    const QXmppPresence presence = m_room->participantPresence(occupantJid);
    if (presence.mucItem().role() == QXmppMucItem::VisitorRole) {
        const auto status = presence.availableStatusType();
        return status == QXmppPresence::Online || status == QXmppPresence::Chat ? PresenceAvailableGuest
                                                                                : PresenceAwayGuest;
    }
    if (presence.type() != QXmppPresence::Unavailable || m_roomPrivacy == ZinDiscoveryItem::Public)
        return RosterModel::availableStatus(realBareJid(occupantJid));
    return RosterModel::statusForPresence(presence);
}

bool ParticipantsModel::isAdmin(const QString &occupantJid) const
{
    if (!m_room)
        return false;
    // Affiliation is the lasting tie to the room, while a role holds for one visit. Owners count
    // as admins here.
    const auto affiliation = m_room->participantPresence(occupantJid).mucItem().affiliation();
    return affiliation == QXmppMucItem::AdminAffiliation || affiliation == QXmppMucItem::OwnerAffiliation;
}

// 90061 seconds give 1 day with 3661 left, so "1d 1h 1m". Below a day, 7200 gives "2h", 300 gives
// "5m" and 30, less than one minute, gives "0m".
QString ParticipantsModel::idleText(const QDateTime &since, const QDateTime &now)
{
    if (since == now)
        return QString();
    qint64 seconds = since.secsTo(now);
    qint64 days = 0;
    if (seconds > 86400) {
        // Whole 24-hour periods: counting calendar days would leave negative hours when the
        // span crosses one midnight more than it has full days.
        days = seconds / 86400;
        seconds -= days * 86400;
    }
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds % 3600) / 60;
    if (days != 0)
        return tr("%1d %2h %3m").arg(days).arg(hours).arg(minutes);
    if (hours != 0 && minutes != 0)
        return tr("%1h %2m").arg(hours).arg(minutes);
    if (hours != 0)
        return tr("%1h").arg(hours);
    return tr("%1m").arg(minutes);
}

QString ParticipantsModel::mentionName(const QString &occupantJid) const
{
    return RosterModel::mentionNameForJid(realBareJid(occupantJid));
}

QVariant ParticipantsModel::data(const QModelIndex &index, int role) const
{
    if (index.row() < 0 || index.row() >= rowCount()) {
        qWarning() << "ParticipantsModel::data row doesn't exist";
        return QVariant();
    }
    const QString occupant = idAt(index.row());
    // Blanks the value for anyone shown as offline, so status text and idle time do not stand
    // beside an absent person.
    const auto whenPresent = [&](const QVariant &value) {
        return presenceStatus(occupant) != PresenceOffline ? value : QVariant();
    };
    switch (role) {
    case Qt::DisplayRole:
    case UserNameRole:
        return occupantName(occupant);
    case Qt::DecorationRole:
        return Utils::presencePixmaps().value(presenceStatus(occupant));
    case Qt::FontRole: {
        if (!isAdmin(occupant))
            return QVariant();
        QFont bold;
        bold.setWeight(QFont::Bold);
        return bold;
    }
    case UserJidRole:
        return realBareJid(occupant);
    case MentionNameRole:
        return mentionName(occupant);
    case PresenceCodeRole:
        return presenceStatus(occupant);
    case StatusTextRole:
        return whenPresent(RosterModel::statusText(realBareJid(occupant)));
    case IsAdminRole:
        return isAdmin(occupant);
    case IsSelfRole:
        // Nicknames are unique within a room, so this match picks out the user's own row.
        return m_room && nickName(occupant) == m_room->nickName();
    case IdleSinceRole:
        return whenPresent(RosterModel::idleSince(realBareJid(occupant)));
    case IdleTextRole: {
        const QDateTime since = RosterModel::idleSince(realBareJid(occupant));
        if (!since.isValid())
            return QVariant();
        return whenPresent(idleText(since, QDateTime::currentDateTime()));
    }
    case ParticipantJidRole:
        return occupant;
    default:
        return QVariant();
    }
}

void ParticipantsModel::onParticipantsReset()
{
    const QStringList occupants = m_room ? m_room->participants() : QStringList();
    SortedStringListModel::onItemReset(occupants);
    // The index keeps one occupant per account, a later insert replacing the earlier one.
    // Occupants with an unknown account all fall under the empty key.
    m_occupantIndex.clear();
    m_occupantIndex.reserve(occupants.size());
    for (const QString &occupant : occupants)
        m_occupantIndex.insert(realBareJid(occupant), occupant);
    // Cleared last, because a table built while the base class announced the new rows would still
    // hold the accounts of the old index.
    m_occupantNamesValid = false;
}

void ParticipantsModel::onItemAdded(const QString &occupantJid)
{
    SortedStringListModel::onItemAdded(occupantJid);
    m_occupantIndex.insert(realBareJid(occupantJid), occupantJid);
    m_occupantNamesValid = false;
}

void ParticipantsModel::onItemChanged(const QString &occupantJid)
{
    SortedStringListModel::onItemChanged(occupantJid);
}

void ParticipantsModel::onItemRemoved(const QString &occupantJid)
{
    SortedStringListModel::onItemRemoved(occupantJid);
    const auto found = m_occupantIndex.find(realBareJid(occupantJid));
    // A person may be present under two nicknames while the index holds the later one. If A was
    // added and then B, removing A finds B here and must leave the entry alone.
    if (found != m_occupantIndex.end() && *found == occupantJid)
        m_occupantIndex.erase(found);
    m_occupantNamesValid = false;
}

// The roster also reports people who are not in this room, and the lookup drops those.
void ParticipantsModel::onPresenceChanged(const QString &bareJid)
{
    const auto found = m_occupantIndex.constFind(bareJid);
    if (found != m_occupantIndex.constEnd())
        onItemChanged(*found);
}
