// The conversations the user has open, in the order the user arranged them; row 0 is the
// lobby.
#pragma once

#include "zindle/common/conversations/ConversationList.h"

#include <QAbstractListModel>

class ChatRoom;
class RosterModel;

class TabModel : public QAbstractListModel
{
    Q_OBJECT

public:
    TabModel(QObject *parent, RosterModel *rosterModel);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // The live entries that are rooms, in list order.
    QList<ChatRoom *> chatRooms() const;
    ConversationList conversations() const { return m_conversations; }

public slots:
    void addConversation(Conversation *conversation);
    void roomRenamed(const QString &jid, const QString &name);

signals:
    void updateAutoJoin(const ConversationList &conversations);

private:
    ConversationList m_conversations;
};
