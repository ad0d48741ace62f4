/*
 * Presents the open conversations as list rows, shifted by one because row 0 is a fixed lobby
 * entry with no object behind it: row r shows list index r - 1. The list holds guarded pointers
 * and never deletes a conversation, so an entry can turn null and readers have to test it. Signals
 * from each conversation are translated into changes of its row, and removals go through the JID.
 * Moves, deactivated users and saveAutoJoins() announce the list through updateAutoJoin.
 */
#include "zindle/common/roomnrostermodels/TabModel.h"

#include "zindle/common/conversations/ChatRoom.h"
#include "zindle/common/conversations/OneToOne.h"
#include "zindle/common/roomnrostermodels/RosterModel.h"

#include <QtDebug>

namespace {
const QString lobbyJid = QStringLiteral("lobby");
}

TabModel::TabModel(QObject *parent, RosterModel *rosterModel)
    : QAbstractListModel(parent)
{
    if (rosterModel)
        connect(rosterModel, &RosterModel::userDeactivated, this, &TabModel::onUserDeactivated);
}

int TabModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has no children, so a valid parent has 0 rows. Otherwise the lobby adds one:
    // three conversations give 4 rows.
    return parent.isValid() ? 0 : m_conversations.size() + 1;
}

QHash<int, QByteArray> TabModel::roleNames() const
{
    return {{Qt::DisplayRole, "display"},
            {JidRole, "jid"},
            {NameRole, "name"},
            {IsCurrentRole, "isCurrentRole"},
            {IconQrcRole, "iconQrc"},
            {HasUnreadMessagesRole, "hasUnreadMessages"},
            {WasMentionedRole, "wasMentioned"},
            {OfflineQrcRole, "offlineQrc"}};
}

QVariant TabModel::lobbyData(int role) const
{
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return tr("Lobby");
    case JidRole:
        return lobbyJid;
    case IconQrcRole:
        return QStringLiteral("qrc:/icons/lobby.png");
    default:
        return QVariant();
    }
}

QVariant TabModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.column() != 0)
        return QVariant();
    if (index.row() == 0)
        return lobbyData(role);
    // value() yields a null pointer for a row beyond the list, so a stale index and a deleted
    // conversation both end in the warning below.
    const Conversation *conversation = m_conversations.value(index.row() - 1);
    if (!conversation) {
        qWarning() << "Row" << index.row() << "has a null pointer.";
        return QVariant();
    }
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return conversation->name();
    case JidRole:
        return conversation->jid();
    case IsCurrentRole:
        return conversation->jid() == m_currentJid;
    case IconQrcRole:
        return conversation->iconQrc();
    case HasUnreadMessagesRole:
        return conversation->hasUnreadMessage();
    case WasMentionedRole:
        return conversation->wasMentioned();
    case OfflineQrcRole:
        return conversation->defaultIconQrc();
    default:
        return QVariant();
    }
}

QList<ChatRoom *> TabModel::chatRooms() const
{
    QList<ChatRoom *> rooms;
    for (const QPointer<Conversation> &conversation : m_conversations) {
        if (auto *room = qobject_cast<ChatRoom *>(conversation.data()))
            rooms.append(room);
    }
    return rooms;
}

void TabModel::addConversation(Conversation *conversation)
{
    qDebug() << "ConversationModel::addConversation we currently have:" << rowCount();
    for (int i = 0; i < m_conversations.size(); ++i)
        qDebug() << i << (m_conversations.at(i) ? m_conversations.at(i)->name() : QString());
    const int row = m_conversations.size() + 1;
    qDebug() << "adding" << row << conversation->name();
    beginInsertRows(QModelIndex(), row, row);
    m_conversations.append(conversation);
    endInsertRows();
    // When destroyed is emitted, the Conversation part of the object is already gone and guarded
    // pointers to it are null. The slot therefore uses the object name, and the null entry is
    // swept out with it.
    connect(conversation, &QObject::destroyed, this, &TabModel::removeConversation);
    connect(conversation, &Conversation::hasUnreadMessageChanged, this, &TabModel::onSomethingChanged);
    connect(conversation, &Conversation::wasMentionedChanged, this, &TabModel::onSomethingChanged);
    if (auto *oneToOne = qobject_cast<OneToOne *>(conversation))
        connect(oneToOne, &OneToOne::presenceChanged, this, &TabModel::onSomethingChanged);
}

void TabModel::removeConversation(QObject *object)
{
    removeConversationByJid(object->objectName());
}

void TabModel::removeConversationByJid(const QString &jid, bool)
{
    for (int i = 0; i < m_conversations.size();) {
        const Conversation *conversation = m_conversations.at(i);
        // Only a live conversation with another JID is stepped over; null entries are removed
        // along with the matches. After a removal the index stays, because the next entry has
        // moved into it: removing b from a, b, b takes out row 2 twice.
        if (conversation && conversation->jid() != jid) {
            ++i;
            continue;
        }
        beginRemoveRows(QModelIndex(), i + 1, i + 1);
        m_conversations.removeAt(i);
        endRemoveRows();
    }
}

int TabModel::setCurrentConversation(const QString &jid)
{
    // Stored before the search, so the JID stays the current one even when no open conversation
    // has it and -1 is returned.
    m_currentJid = jid;
    if (jid == lobbyJid)
        return 0;
    for (int i = 0; i < m_conversations.size(); ++i) {
        Conversation *conversation = m_conversations.at(i);
        if (!conversation || conversation->jid() != jid)
            continue;
        // Read before the flags are cleared, since afterwards nothing would show that the row had
        // changed.
        const bool changed = conversation->hasUnreadMessage() || conversation->wasMentioned();
        conversation->setHasUnreadMessage(false);
        conversation->setWasMentioned(false);
        if (changed)
            emitRowChanged(i + 1);
        return i + 1;
    }
    return -1;
}

void TabModel::saveAutoJoins()
{
    emit updateAutoJoin(m_conversations);
}

void TabModel::roomRenamed(const QString &jid, const QString &name)
{
    qDebug() << "roomRenamed" << jid;
    for (int i = 0; i < m_conversations.size(); ++i) {
        // The cast gives null for deleted entries and for conversations that are not rooms, so
        // neither can be renamed here.
        auto *room = qobject_cast<ChatRoom *>(m_conversations.at(i).data());
        if (room && room->jid() == jid) {
            room->setName(name);
            emitRowChanged(i + 1);
            return;
        }
    }
}

void TabModel::update()
{
    for (const QPointer<Conversation> &conversation : qAsConst(m_conversations)) {
        if (conversation && conversation->jid() == m_currentJid)
            conversation->setWasMentioned(false);
    }
}

int TabModel::rowOf(const Conversation *conversation) const
{
    for (int i = 0; i < m_conversations.size(); ++i) {
        if (m_conversations.at(i) == conversation)
            return i + 1;
    }
    return -1;
}

void TabModel::emitRowChanged(int row)
{
    emit dataChanged(index(row), index(row));
}

void TabModel::onSomethingChanged()
{
    // sender() is set only while a signal is being delivered to this slot; a direct call finds no
    // conversation and does nothing.
    const auto *conversation = qobject_cast<Conversation *>(sender());
    if (!conversation)
        return;
    qDebug() << "conversation changed" << conversation->name() << conversation->jid();
    const int row = rowOf(conversation);
    if (row > 0)
        emitRowChanged(row);
}

void TabModel::onUserDeactivated(const QString &jid)
{
    removeConversationByJid(jid);
    emit updateAutoJoin(m_conversations);
}

bool TabModel::move(int from, int to)
{
    qDebug() << "moving from" << from << "to" << to << rowCount();
    // The lobby can neither be moved nor displaced, hence the lower bound of 1, while `to` may lie
    // one past the last row to reach the end. beginMoveRows() itself refuses a move that changes
    // nothing, where `to` is `from` or `from` + 1.
    if (from < 1 || from > m_conversations.size() || to < 1 || to > m_conversations.size() + 1
        || !beginMoveRows(QModelIndex(), from, from, QModelIndex(), to)) {
        qDebug() << "not allowed moved" << from << to;
        return false;
    }
    qDebug() << "moving!" << from << to;
    // `to` counts rows before the moved one is taken out, but the list's move() wants the final
    // index, so a move downwards subtracts one more. From 1 to 4 goes from index 0 to 2; from 3 to
    // 1 goes from index 2 to 0.
    m_conversations.move(from - 1, (to > from ? to - 1 : to) - 1);
    emit updateAutoJoin(m_conversations);
    endMoveRows();
    return true;
}
