#include "zindle/common/roomnrostermodels/TabModel.h"

#include "zindle/common/conversations/ChatRoom.h"
#include "zindle/common/roomnrostermodels/RosterModel.h"

#include <QtDebug>

TabModel::TabModel(QObject *parent, RosterModel *)
    : QAbstractListModel(parent)
{
}

int TabModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_conversations.size() + 1;
}

QVariant TabModel::data(const QModelIndex &, int) const
{
    return QVariant();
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
    const int row = m_conversations.size() + 1;
    beginInsertRows(QModelIndex(), row, row);
    m_conversations.append(conversation);
    endInsertRows();
}

void TabModel::roomRenamed(const QString &jid, const QString &name)
{
    qDebug() << "roomRenamed" << jid;
    for (int i = 0; i < m_conversations.size(); ++i) {
        auto *room = qobject_cast<ChatRoom *>(m_conversations.at(i).data());
        if (room && room->jid() == jid) {
            room->setName(name);
            emit dataChanged(index(i + 1), index(i + 1));
            return;
        }
    }
}
