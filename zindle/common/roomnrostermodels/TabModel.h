// The conversations the user has open, in the order the user arranged them; row 0 is the
// lobby. Every move announces the new order as the auto-join list.
#pragma once

#include "zindle/common/conversations/ConversationList.h"

#include <QAbstractListModel>

class ChatRoom;
class RosterModel;

class TabModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count)

public:
    enum Roles {
        JidRole = Qt::UserRole + 1,
        NameRole,
        IsCurrentRole,
        IconQrcRole,
        HasUnreadMessagesRole,
        WasMentionedRole,
        OfflineQrcRole,
    };

    TabModel(QObject *parent, RosterModel *rosterModel);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return rowCount(); }

    // Moves a row before the row `to` (in the sense of beginMoveRows); false when refused.
    Q_INVOKABLE bool move(int from, int to);

    // The live entries that are rooms, in list order.
    QList<ChatRoom *> chatRooms() const;
    ConversationList conversations() const { return m_conversations; }
    QString currentJid() const { return m_currentJid; }

public slots:
    void addConversation(Conversation *conversation);
    // Removes the conversations named like the object (a conversation or a tab page named
    // after its JID) and every deleted one.
    void removeConversation(QObject *object);
    void removeConversationByJid(const QString &jid, bool updateChanges = true);
    // Returns the row of the conversation, 0 for the lobby, -1 when it is not open.
    int setCurrentConversation(const QString &jid);
    void saveAutoJoins();
    void roomRenamed(const QString &jid, const QString &name);
    // Clears the mention flag of the current conversation.
    void update();

signals:
    void updateAutoJoin(const ConversationList &conversations);

private slots:
    void onSomethingChanged();
    void onUserDeactivated(const QString &jid);

private:
    QVariant lobbyData(int role) const;
    int rowOf(const Conversation *conversation) const;
    void emitRowChanged(int row);

    ConversationList m_conversations;
    QString m_currentJid;
};
