/*
 * Turns the client's roster into sorted rows and answers questions about single users. Roster
 * signals drive the base class slots, which call back into sortKey and mentionName to place and
 * index each row; data then reads the remaining values live from the service roster. The static
 * look-ups share s_rosterManager, which each new model overwrites, and they return empty or
 * offline values once that manager is gone. A user's presence is boiled down to one code, which
 * serves both the icon and the status role.
 */
#include "zindle/common/roomnrostermodels/RosterModel.h"

#include "zindle/common/Utils.h"
#include "zindle/common/roomnrostermodels/AutoCompleteSortProxyModel.h"
#include "zindle/common/roomnrostermodels/UserRoles.h"
#include "zindle/xmpp/ZinRosterManager.h"

#include <QDebug>
#include <QXmppRosterManager.h>

QPointer<ZinRosterManager> RosterModel::s_rosterManager;

namespace {
const QString androidClient = QStringLiteral("/client/android");
const QString iosClient = QStringLiteral("/client/ios");
} // namespace

RosterModel::RosterModel(QXmppRosterManager *rosterManager, ZinRosterManager *serviceRoster)
    : SortedStringListModel(rosterManager)
    , m_rosterManager(rosterManager)
    , m_serviceRoster(serviceRoster)
    , m_mentionCompletionModel(AutoCompleteSortProxyModel::create(this, this))
    , m_rosterCompletionModel(new AutoCompleteSortProxyModel(this))
{
    // This has to come before resetRoster below: the reset asks sortKey for each row, and sortKey
    // reads names through this static pointer.
    s_rosterManager = serviceRoster;
    m_rosterCompletionModel->setSourceModel(this);

    connect(rosterManager, &QXmppRosterManager::rosterReceived, this, &RosterModel::resetRoster);
    connect(rosterManager, &QXmppRosterManager::itemAdded, this, &RosterModel::onItemAdded);
    connect(rosterManager, &QXmppRosterManager::itemChanged, this, &RosterModel::onItemChanged);
    connect(rosterManager, &QXmppRosterManager::itemRemoved, this, &RosterModel::onItemRemoved);
    // Slots run in the order they were connected, so the row is already gone when userDeactivated
    // is emitted.
    connect(rosterManager, &QXmppRosterManager::itemRemoved, this, &RosterModel::userDeactivated);
    connect(serviceRoster, &ZinRosterManager::presenceChanged, this, &RosterModel::presenceChanged);
    // A presence change goes through the same refresh as a roster change. If the user is not
    // listed, onItemChanged finds no row and does nothing.
    connect(serviceRoster, &ZinRosterManager::presenceChanged, this, &RosterModel::onItemChanged);
    // Picks up a roster that arrived before these connections were made.
    resetRoster();
}

void RosterModel::resetRoster()
{
    onItemReset(m_rosterManager->getRosterBareJids());
    emit rosterReceived();
}

void RosterModel::clear()
{
    onItemReset(QStringList());
}

// The base class stores this key with the row and does not ask again until the item is changed or
// reset, so a rename moves a row only once onItemChanged has run for it.
QString RosterModel::sortKey(const QString &bareJid) const
{
    return nameForJid(bareJid).toCaseFolded();
}

QString RosterModel::mentionName(const QString &bareJid) const
{
    return mentionNameForJid(bareJid);
}

QVariant RosterModel::data(const QModelIndex &index, int role) const
{
    if (index.row() < 0 || index.row() >= rowCount()) {
        qWarning() << "RosterModel::data row doesn't exist";
        return QVariant();
    }
    const QString jid = idAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case UserNameRole:
        return nameForJid(jid);
    case Qt::DecorationRole:
        return Utils::presencePixmaps().value(availableStatus(jid));
    case UserJidRole:
        return jid;
    case MentionNameRole:
        return mentionNameForJid(jid);
    case PresenceCodeRole:
        return availableStatus(jid);
    case StatusTextRole:
        return statusText(jid);
    // SpecialMentionNameModel answers true for the same role, which lets a view over both models
    // tell people from the special names.
    case SpecialMentionRole:
        return false;
    default:
        return QVariant();
    }
}

QString RosterModel::name(const QString &bareJid) const
{
    return m_serviceRoster ? m_serviceRoster->getRosterEntry(bareJid).name() : QString();
}

QString RosterModel::nameForJid(const QString &bareJid)
{
    return s_rosterManager ? s_rosterManager->getRosterEntry(bareJid).name() : QString();
}

QString RosterModel::mentionNameForJid(const QString &bareJid)
{
    return s_rosterManager ? s_rosterManager->getRosterEntry(bareJid).mentionName() : QString();
}

QString RosterModel::jidForMention(const QString &mentionName)
{
    return s_rosterManager ? s_rosterManager->getJidForMention(mentionName) : QString();
}

QString RosterModel::statusText(const QString &bareJid)
{
    return s_rosterManager ? s_rosterManager->getPresenceForBareJid(bareJid).statusText() : QString();
}

QDateTime RosterModel::idleSince(const QString &bareJid)
{
    return s_rosterManager ? s_rosterManager->getPresenceForBareJid(bareJid).idleSince() : QDateTime();
}

// The client kind is tested before the availability, so a mobile client hides the finer status: an
// available presence with DND from an Android client gives PresenceAndroid, not PresenceBusy.
// Status types not listed in the switch count as offline.
int RosterModel::statusForPresence(const QXmppPresence &presence)
{
    if (presence.type() != QXmppPresence::Available)
        return PresenceOffline;
    const QString client = ZinPresence(presence).client();
    if (client.contains(androidClient))
        return PresenceAndroid;
    if (client.contains(iosClient))
        return PresenceIPhone;
    switch (presence.availableStatusType()) {
    case QXmppPresence::Online:
    case QXmppPresence::Chat:
        return PresenceAvailable;
    case QXmppPresence::Away:
    case QXmppPresence::XA:
        return PresenceAway;
    case QXmppPresence::DND:
        return PresenceBusy;
    default:
        return PresenceOffline;
    }
}

// Live presence wins; the roster entry's mobile kind is consulted only when presence says offline.
// A user who is offline but whose entry says Android therefore gets PresenceAndroid, the same code
// as a live Android client, while a user who is busy stays PresenceBusy whatever the entry says.
int RosterModel::availableStatus(const QString &bareJid)
{
    if (!s_rosterManager)
        return PresenceOffline;
    const int code = statusForPresence(s_rosterManager->getPresenceForBareJid(bareJid));
    if (code != PresenceOffline)
        return code;
    switch (s_rosterManager->getRosterEntry(bareJid).mobile()) {
    case ZinPresence::IPhone:
        return PresenceIPhone;
    case ZinPresence::Android:
        return PresenceAndroid;
    case ZinPresence::OtherMobile:
        return PresenceMobile;
    default:
        return PresenceOffline;
    }
}
