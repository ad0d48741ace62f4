/*
 * Keeps a sorted list of rooms for views beside a hash by JID for direct lookups, and the two must
 * change together. setServerConnection empties the model, connects the answers and asks for the
 * list; onItemsReceived fills it, after which pushes add, move or drop single rooms and info
 * answers replace them in place. Rows are found by binary search, so m_items has to stay sorted by
 * roomLessThan. Administration requests go out with their id noted for onIqReceived to match the
 * answer, and they do not touch the list themselves.
 */
#include "zindle/common/roomnrostermodels/RoomListModel.h"

#include "zindle/common/ServerConnection.h"
#include "zindle/common/conversations/ChatRoom.h"
#include "zindle/common/roomnrostermodels/RoomPushManager.h"
#include "zindle/xmpp/ZinDiscoveryIq.h"
#include "zindle/xmpp/ZinDiscoveryManager.h"
#include "zindle/xmpp/ZinXmppClient.h"
#include "zindle/xmpp/ZinXmppElements.h"
#include "zindle/xmpp/ZinXmppNamespaces.h"

#include <QIcon>
#include <QXmppUtils.h>
#include <QtDebug>

#include <algorithm>

namespace {
const QString roomsNode = QStringLiteral("Rooms");
const QString mucOwnerNamespace = QStringLiteral("http://jabber.org/protocol/muc#owner");

QString iconPath(const ZinDiscoveryItem &item)
{
    return item.privacy() == ZinDiscoveryItem::Public ? QStringLiteral(":/icons/people_dark.png")
                                                      : QStringLiteral(":/icons/lock_white_background.png");
}

// Builds a query element in the given namespace with a single child that carries the text, the
// shape shared by the service's room settings.
QXmppElement queryWith(const QString &xmlns, const QString &childName, const QString &text)
{
    QXmppElement query = ZinXmppElements::make(QStringLiteral("query"), xmlns);
    QXmppElement child;
    child.setTagName(childName);
    child.setValue(text);
    query.appendChild(child);
    return query;
}
} // namespace

RoomListModel::RoomListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int RoomListModel::rowCount(const QModelIndex &parent) const
{
    // Rows of a flat list have no children, so a valid parent gives 0, as Qt expects.
    return parent.isValid() ? 0 : m_items.size();
}

QHash<int, QByteArray> RoomListModel::roleNames() const
{
    return {{JidRole, "jid"},
            {NameRole, "name"},
            {NodeRole, "node"},
            {PrivacyRole, "privacy"},
            {ParticipantCountRole, "participantCount"},
            {LastActiveRole, "lastActive"},
            {ChannelTypeRole, "channelType"},
            {IconQrcRole, "iconQrc"},
            {RoomAdminRole, "roomAdmin"},
            {ArchivedRole, "archived"}};
}

QVariant RoomListModel::data(const QModelIndex &index, int role) const
{
    if (index.column() != 0 || index.row() < 0 || index.row() >= m_items.size())
        return QVariant();
    return itemData(m_items.at(index.row()), role);
}

// Serves both data, by row, and roomValue, by JID, so a room reads the same either way.
QVariant RoomListModel::itemData(const ZinDiscoveryItem &item, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case NameRole:
        return item.name();
    case Qt::DecorationRole:
        return QIcon(iconPath(item));
    case JidRole:
        return item.jid();
    case NodeRole:
        return item.node();
    case PrivacyRole:
        return QVariant::fromValue(item.privacy());
    case TopicRole:
        return item.topic();
    case ParticipantCountRole:
        return item.participantCount();
    case LastActiveRole:
        return lastActiveText(item.lastActive(), QDateTime::currentDateTime());
    case ChannelTypeRole:
        return sectionTitle(item);
    case IconQrcRole:
        // The path begins with a colon, so the prefix turns it into the kind of resource URL that
        // QML loads.
        return QStringLiteral("qrc") + iconPath(item);
    case RoomAdminRole:
        // An administrator counts as admin of every room, others just of the rooms they own.
        // Without a connection the answer is false.
        return m_serverConnection && (m_serverConnection->isAdmin() || m_serverConnection->isMe(item.owner()));
    case ArchivedRole:
        return item.archived();
    case GuestUrlRole:
        return item.guestUrl();
    default:
        return QVariant();
    }
}

// The archived flag is tested before privacy, as in roomLessThan, so archived rooms form one
// section whatever their privacy.
QString RoomListModel::sectionTitle(const ZinDiscoveryItem &item)
{
    if (item.archived())
        return tr("Archived Rooms");
    if (item.privacy() == ZinDiscoveryItem::Private)
        return tr("Private rooms");
    return tr("Open rooms");
}

// Picks the first unit whose limit lies above the age and divides by that unit's length. 7200
// seconds is past the limit 3600 but under 86400, so 7200 / 3600 gives "- Active: 2 hours ago". An
// invalid time gives no text, and a time in the future counts as active now.
QString RoomListModel::lastActiveText(const QDateTime &lastActive, const QDateTime &now)
{
    if (!lastActive.isValid())
        return QString();
    const qint64 seconds = lastActive.toLocalTime().secsTo(now);
    if (seconds < 60)
        return tr("- Active now");
    struct Unit {
        qint64 limit;
        qint64 length;
        const char *name;
    };
    // A month is 30 days and a year 364.
    static const Unit units[] = {{3600, 60, QT_TR_NOOP("minute")},    {86400, 3600, QT_TR_NOOP("hour")},
                                 {604800, 86400, QT_TR_NOOP("day")},  {2592000, 604800, QT_TR_NOOP("week")},
                                 {31449600, 2592000, QT_TR_NOOP("month")}, {0, 31449600, QT_TR_NOOP("year")}};
    // The limit 0 in the last entry matches everything, so the search cannot run off the end. Each
    // length equals the limit before it, and the first equals the 60 seconds checked above, hence
    // the count is at least 1.
    const Unit *unit = std::find_if(std::begin(units), std::end(units),
                                    [seconds](const Unit &candidate) { return candidate.limit == 0 || seconds < candidate.limit; });
    const qint64 count = seconds / unit->length;
    // Each arg call fills the lowest-numbered marker left, so count, unit and plural ending must
    // come in this order for %3, %4 and %5.
    return tr("- Active: %3 %4%5 ago")
        .arg(count)
        .arg(tr(unit->name))
        .arg(count == 1 ? QString() : QStringLiteral("s"));
}

// Has to remain a strict weak ordering, since std::sort and std::lower_bound rely on it. Archived
// rooms skip the privacy test and sort by name alone. Rooms of one section whose names differ just
// in case are equivalent here.
bool RoomListModel::roomLessThan(const ZinDiscoveryItem &a, const ZinDiscoveryItem &b)
{
    if (a.archived() != b.archived())
        return !a.archived();
    if (!a.archived() && a.privacy() != b.privacy())
        return a.privacy() < b.privacy();
    return a.name().toCaseFolded() < b.name().toCaseFolded();
}

// Gives the first row that does not sort before the item, which is the list's size when the item
// belongs at the end.
int RoomListModel::lowerBound(const ZinDiscoveryItem &item) const
{
    return int(std::lower_bound(m_items.cbegin(), m_items.cend(), item, &RoomListModel::roomLessThan) - m_items.cbegin());
}

// An item counts as found when neither it nor the room at its lower bound sorts before the other.
// The match rests on section and name, so callers must pass these as they are listed.
int RoomListModel::findRow(const ZinDiscoveryItem &item) const
{
    const int row = lowerBound(item);
    return row < m_items.size() && !roomLessThan(item, m_items.at(row)) ? row : -1;
}

ServerConnection *RoomListModel::serverConnection() const
{
    return m_serverConnection;
}

void RoomListModel::setServerConnection(ServerConnection *serverConnection)
{
    // Comes first, for a null connection too, so that no rows or pending ids of the former
    // connection remain.
    clear();
    m_serverConnection = serverConnection;
    if (!serverConnection)
        return;
    m_connectionAttempt = serverConnection->connectionAttempt();
    ZinXmppClient *client = serverConnection->client();
    // Once per session: a connection made at every connect would handle each answer once
    // for every reconnect.
    if (m_discoveryManager != client->zinDiscoveryManager()) {
        m_discoveryManager = client->zinDiscoveryManager();
        connect(m_discoveryManager, &ZinDiscoveryManager::itemsReceived, this, &RoomListModel::onItemsReceived);
        connect(m_discoveryManager, &ZinDiscoveryManager::infoReceived, this, &RoomListModel::onJoinInfoReceived);
        connect(serverConnection, &ServerConnection::iqReceived, this, &RoomListModel::onIqReceived);
    }
    // The client owns its extensions and keeps them, so the push handler added at the first
    // binding serves later ones as well.
    if (!client->findExtension<RoomPushManager>())
        client->addExtension(new RoomPushManager(this, serverConnection));
    // Has to come last: it needs the connection and the discovery manager in place, and clear
    // would wipe the id it stores.
    refresh();
}

void RoomListModel::clear()
{
    beginResetModel();
    m_items.clear();
    m_index.clear();
    // With the ids forgotten, late answers to earlier requests are ignored by onIqReceived and
    // onItemsReceived.
    m_adminRequests.clear();
    m_roomListRequestId.clear();
    endResetModel();
}

// Remembers the newest request alone, so the answer to an earlier one is ignored. The present rows
// stay until the new list arrives.
void RoomListModel::refresh()
{
    if (m_serverConnection && m_discoveryManager)
        m_roomListRequestId = m_discoveryManager->requestItems(m_serverConnection->mucHost(), roomsNode);
}

bool RoomListModel::contains(const QString &roomJid) const
{
    return m_index.contains(roomJid);
}

QVariant RoomListModel::roomValue(const QString &roomJid, int role) const
{
    const auto item = m_index.constFind(roomJid);
    return item == m_index.constEnd() ? QVariant() : itemData(*item, role);
}

QVariant RoomListModel::get(int row, const QString &roleName) const
{
    const int role = roleNames().key(roleName.toLocal8Bit(), Qt::DisplayRole);
    return data(index(row), role);
}

bool RoomListModel::isRoomAdmin(const QString &roomJid) const
{
    // An unlisted room has no known owner here, so the administrator flag alone decides.
    if (!m_index.contains(roomJid))
        return m_serverConnection && m_serverConnection->isAdmin();
    return roomValue(roomJid, RoomAdminRole).toBool();
}

bool RoomListModel::isPublic(const QString &roomJid) const
{
    // For an unlisted room value returns a default item, whose privacy says nothing about the real
    // room, hence the contains check.
    return m_index.value(roomJid).privacy() == ZinDiscoveryItem::Public && m_index.contains(roomJid);
}

QString RoomListModel::guestUrl(const QString &roomJid) const
{
    return m_index.value(roomJid).guestUrl();
}

QByteArray RoomListModel::webId(const QString &roomJid) const
{
    const QByteArray id = m_index.value(roomJid).zinId();
    qDebug() << "web id of" << roomJid << id;
    return id;
}

// A room that is not listed is joined too, with the name, privacy and archived state of a default
// item.
ChatRoom *RoomListModel::joinRoom(const QString &roomJid)
{
    if (!m_serverConnection)
        return nullptr;
    const ZinDiscoveryItem item = m_index.value(roomJid);
    ChatRoom *room = m_serverConnection->joinRoom(roomJid, item.name(), item.privacy());
    room->setArchived(item.archived());
    qDebug() << "bleh RoomListModel joining" << roomJid << item.name() << item.jid() << room->name()
             << m_index.contains(roomJid) << item.archived();
    return room;
}

void RoomListModel::onItemsReceived(const ZinDiscoveryIq &iq)
{
    // Only the room host's answer to our request for the list.
    if (m_roomListRequestId.isEmpty() || iq.id() != m_roomListRequestId)
        return;
    m_roomListRequestId.clear();
    // The loading step is reported when the answer fills an empty list, as after a new binding,
    // and not when it replaces listed rooms.
    if (m_items.isEmpty()) {
        if (m_serverConnection)
            m_serverConnection->incrementLoadingCounter(ServerConnection::RoomListStep, m_connectionAttempt);
    } else {
        beginRemoveRows(QModelIndex(), 0, m_items.size() - 1);
        m_items.clear();
        m_index.clear();
        endRemoveRows();
    }
    QList<ZinDiscoveryItem> items = iq.items();
    qDebug() << "beginInsertRows" << items.size();
    // The binary searches in lowerBound need this order, so the host's own order is not relied on.
    std::sort(items.begin(), items.end(), &RoomListModel::roomLessThan);
    // Row ranges are inclusive, so an empty list would announce rows 0 to -1, which Qt does not
    // accept.
    if (!items.isEmpty()) {
        beginInsertRows(QModelIndex(), 0, items.size() - 1);
        m_items = items;
        endInsertRows();
    }
    for (const ZinDiscoveryItem &item : qAsConst(m_items)) {
        // The room enters the index before its signal, so a listener can look it up by JID. Rooms
        // further down the loop are not indexed yet at that moment.
        m_index.insert(item.jid(), item);
        emit roomChanged(item.jid());
    }
    qDebug() << "endInsertRows" << m_index.size();
}

// Takes answers from the room host's domain, which covers the host and its rooms. The row is
// looked up by the new item's section and name, and an item that matches no row is logged and
// skipped. The replacement is equivalent in the order, so the list stays sorted.
void RoomListModel::onJoinInfoReceived(const ZinDiscoveryIq &updatedIq)
{
    if (!m_serverConnection || QXmppUtils::jidToDomain(updatedIq.from()) != m_serverConnection->mucHost())
        return;
    for (const ZinDiscoveryItem &item : updatedIq.items()) {
        const int row = findRow(item);
        if (row < 0) {
            qWarning() << "Could not find" << item.jid();
            continue;
        }
        m_index.insert(item.jid(), item);
        m_items[row] = item;
        emit dataChanged(index(row), index(row));
        emit roomChanged(item.jid());
    }
}

void RoomListModel::insertItem(const ZinDiscoveryItem &item)
{
    // Worked out before the insertion is announced, because views must be told the final row.
    const int row = lowerBound(item);
    beginInsertRows(QModelIndex(), row, row);
    m_index.insert(item.jid(), item);
    m_items.insert(row, item);
    emit roomChanged(item.jid());
    endInsertRows();
}

void RoomListModel::removeItem(const QString &roomJid)
{
    const auto listed = m_index.constFind(roomJid);
    if (listed == m_index.constEnd()) {
        qWarning() << "could not find index of" << roomJid;
        return;
    }
    // Searches with the copy from the index, which has the name and section the row was sorted by.
    // A pushed item may already carry new ones.
    const int row = findRow(*listed);
    if (row < 0) {
        qWarning() << "could not find" << roomJid;
        return;
    }
    beginRemoveRows(QModelIndex(), row, row);
    m_items.removeAt(row);
    m_index.remove(roomJid);
    endRemoveRows();
}

void RoomListModel::applyPush(const QList<ZinDiscoveryItem> &items)
{
    for (const ZinDiscoveryItem &item : items) {
        if (item.status() == QLatin1String("deleted")) {
            qDebug() << "item deleted";
            removeItem(item.jid());
        } else if (m_index.contains(item.jid())) {
            // Copied now, since removeItem drops the entry it comes from.
            const QString oldName = m_index.value(item.jid()).name();
            qDebug() << "item changed";
            // The room is taken out and put back rather than overwritten, because a new name,
            // privacy or archived flag can move it: an open room that becomes archived goes from
            // the first section to the last.
            removeItem(item.jid());
            insertItem(item);
            if (oldName != item.name()) {
                qDebug() << "renamed" << oldName << item.name();
                // Emitted after the room is back in the list, so listeners that look it up get the
                // new name.
                emit roomRenamed(item.jid(), item.name());
            }
        } else {
            qDebug() << "item inserted";
            insertItem(item);
        }
    }
}

// The iq has its id from construction, and the id is noted before sending so that the answer finds
// its entry. Without a connection the request is dropped and no refusal is reported.
void RoomListModel::sendAdminRequest(const QString &roomJid, const QXmppElement &query)
{
    if (!m_serverConnection)
        return;
    QXmppIq request(QXmppIq::Set);
    request.setTo(roomJid);
    request.setExtensions({query});
    m_adminRequests.insert(request.id(), roomJid);
    m_serverConnection->sendPacket(request);
}

void RoomListModel::sendServiceQuery(const QString &roomJid, const QString &childName, const QString &text)
{
    sendAdminRequest(roomJid, queryWith(ZinXmppNamespaces::root(), childName, text));
}

// Just asks the service; the listed name stays as it is until newer data for the room is applied.
// The other requests below work the same way.
void RoomListModel::renameRoom(const QString &roomJid, const QString &name)
{
    sendServiceQuery(roomJid, QStringLiteral("rename"), name);
}

void RoomListModel::setArchived(const QString &roomJid, bool archived)
{
    // The flag travels as the text 1 or 0, as it does for guest access.
    sendServiceQuery(roomJid, QStringLiteral("is_archived"), archived ? QStringLiteral("1") : QStringLiteral("0"));
}

void RoomListModel::setGuestAccess(const QString &roomJid, bool on)
{
    sendServiceQuery(roomJid, QStringLiteral("guest_access"), on ? QStringLiteral("1") : QStringLiteral("0"));
}

void RoomListModel::setPrivacy(const QString &roomJid, int privacy)
{
    sendServiceQuery(roomJid, QStringLiteral("privacy"),
                     privacy == ZinDiscoveryItem::Public ? QStringLiteral("public") : QStringLiteral("private"));
}

// Uses the owner namespace of the multi-user chat protocol, unlike the other requests, which go
// out in the service's own namespace.
void RoomListModel::destroyRoom(const QString &roomJid)
{
    QXmppElement query = ZinXmppElements::make(QStringLiteral("query"), mucOwnerNamespace);
    QXmppElement destroy;
    destroy.setTagName(QStringLiteral("destroy"));
    query.appendChild(destroy);
    sendAdminRequest(roomJid, query);
}

void RoomListModel::onIqReceived(const QXmppIq &iq)
{
    // An iq of type get or set is a request and not an answer, so a matching id in one must not
    // use up a pending entry.
    if (iq.type() != QXmppIq::Result && iq.type() != QXmppIq::Error)
        return;
    const auto request = m_adminRequests.constFind(iq.id());
    // The answer comes from the room the request went to.
    if (request == m_adminRequests.constEnd() || iq.from() != *request)
        return;
    // Copies the JID and removes the entry, so each request is settled once. The iterator above is
    // not valid after this.
    const QString roomJid = m_adminRequests.take(iq.id());
    if (iq.type() != QXmppIq::Error)
        return;
    // A forbidden request gets a text that says who may change the room; other errors pass on the
    // error's own text.
    const QString text = iq.error().condition() == QXmppStanza::Error::Forbidden
        ? tr("Only the room's owner or an administrator may change this room.")
        : tr("The room could not be changed: %1").arg(iq.error().text());
    qWarning() << "room request refused for" << roomJid << iq.error().condition() << iq.error().text();
    emit requestRefused(roomJid, text);
}
