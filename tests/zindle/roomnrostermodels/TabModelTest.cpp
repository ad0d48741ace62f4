// The open-conversation list over conversations of a session that is not signed in.
#include "tests/zindle/support/SessionFixture.h"
#include "zindle/common/conversations/ChatRoom.h"
#include "zindle/common/conversations/OneToOne.h"
#include "zindle/common/roomnrostermodels/RoomListModel.h"
#include "zindle/common/roomnrostermodels/TabModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Works on the tab model that the session itself owns, without a connection. Conversations are
// created with the session and then handed to the model, and the tests delete some of them to see
// the rows follow. The environment is declared before the session, so it is set up first and
// destroyed last.
class TabModelTest : public ::testing::Test
{
protected:
    ChatRoom *addRoom(const QString &node)
    {
        auto *room = new ChatRoom(node + QStringLiteral("@conference.localhost"), ZinDiscoveryItem::Public, session.get());
        room->setName(node);
        model->addConversation(room);
        return room;
    }
    // Includes the lobby at position 0; tests that care only about the movable rows take mid(1).
    QStringList jids() const
    {
        QStringList result;
        for (int row = 0; row < model->rowCount(); ++row)
            result << model->index(row).data(TabModel::JidRole).toString();
        return result;
    }
    // The list holds guarded pointers, which turn null when a conversation is deleted. Such an
    // entry becomes an empty string, so it shows up in a comparison and does not crash the test.
    static QStringList jidsOf(const ConversationList &list)
    {
        QStringList result;
        for (const QPointer<Conversation> &conversation : list)
            result << (conversation ? conversation->jid() : QString());
        return result;
    }

    SessionEnvironment environment;
    std::unique_ptr<ServerConnection> session = SessionEnvironment::makeSession();
    TabModel *model = session->tabModel();
    QAbstractItemModelTester tester{model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(TabModelTest, TheLobbyAloneIsTheFirstRow)
{
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->property("count").toInt(), 1);
    const QModelIndex lobby = model->index(0);
    EXPECT_EQ(lobby.data(TabModel::JidRole).toString(), QStringLiteral("lobby"));
    EXPECT_EQ(lobby.data(TabModel::IconQrcRole).toString(), QStringLiteral("qrc:/icons/lobby.png"));
    // No conversation has been made current yet, and the role then has no value at all.
    EXPECT_FALSE(lobby.data(TabModel::IsCurrentRole).isValid());
    EXPECT_EQ(model->roleNames().value(TabModel::OfflineQrcRole), QByteArray("offlineQrc"));
}

TEST_F(TabModelTest, MovesAnnounceTheNewOrderAndTheLobbyStaysFirst)
{
    addRoom(QStringLiteral("a"));
    addRoom(QStringLiteral("b"));
    addRoom(QStringLiteral("c"));
    QSignalSpy announced(model, &TabModel::updateAutoJoin);
    // Takes the last of the rows lobby, a, b, c to row 1, which gives lobby, c, a, b.
    ASSERT_TRUE(model->move(3, 1));
    EXPECT_EQ(jids().mid(1), (QStringList{QStringLiteral("c@conference.localhost"), QStringLiteral("a@conference.localhost"),
                                          QStringLiteral("b@conference.localhost")}));
    ASSERT_EQ(announced.count(), 1);
    // The announced list leaves the lobby out, since its place never changes, and must already be
    // in the new order when the signal is sent.
    EXPECT_EQ(jidsOf(announced[0][0].value<ConversationList>()), jids().mid(1));

    // The target is a gap counted before the move, as in beginMoveRows: moving row 1 to 2 puts it
    // before row 2, where it already is. With four rows, 5 lies past the last gap.
    struct Refused {
        int from;
        int to;
    };
    // Onto itself, from or before the lobby, beyond the end.
    for (const Refused move : {Refused{1, 2}, Refused{0, 2}, Refused{2, 0}, Refused{1, 5}})
        EXPECT_FALSE(model->move(move.from, move.to)) << move.from << "->" << move.to;
    EXPECT_EQ(announced.count(), 1);
    EXPECT_EQ(jids().first(), QStringLiteral("lobby"));
}

TEST_F(TabModelTest, CurrentConversationClearsItsFlagsAndRefreshesItsRow)
{
    addRoom(QStringLiteral("a"));
    ChatRoom *b = addRoom(QStringLiteral("b"));
    b->setHasUnreadMessage(true);
    b->setWasMentioned(true);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    // Makes another row current first, so that choosing b is a real switch. The call returns the
    // row of the conversation, or -1 for a jid that is not listed.
    EXPECT_EQ(model->setCurrentConversation(QStringLiteral("lobby")), 0);
    EXPECT_EQ(model->setCurrentConversation(b->jid()), 2);
    EXPECT_FALSE(b->hasUnreadMessage());
    EXPECT_FALSE(b->wasMentioned());
    ASSERT_FALSE(changed.isEmpty());
    // Earlier signals may concern other rows, so only the last one is looked at; its first
    // argument is the top left index.
    EXPECT_EQ(changed.last()[0].toModelIndex().row(), 2);
    EXPECT_TRUE(model->index(2).data(TabModel::IsCurrentRole).toBool());
    EXPECT_EQ(model->setCurrentConversation(QStringLiteral("nobody@localhost")), -1);
}

TEST_F(TabModelTest, DeletedConversationsLeaveTheList)
{
    ChatRoom *a = addRoom(QStringLiteral("a"));
    ChatRoom *b = addRoom(QStringLiteral("b"));
    ChatRoom *c = addRoom(QStringLiteral("c"));
    // Two gone before the model heard of it, noticed by one removal.
    QObject::disconnect(a, nullptr, model, nullptr);
    QObject::disconnect(b, nullptr, model, nullptr);
    delete a;
    delete b;
    // No row has this jid, yet the call must sweep out both dead entries and not stop at the
    // first.
    model->removeConversationByJid(QStringLiteral("nothing"));
    EXPECT_EQ(jids(), (QStringList{QStringLiteral("lobby"), c->jid()}));
    // This room is still connected to the model, so deleting it is enough to remove its row.
    delete c;
    EXPECT_EQ(model->rowCount(), 1);
}

TEST_F(TabModelTest, ADeactivatedUsersChatGoesAndTheOrderIsAnnounced)
{
    addRoom(QStringLiteral("a"));
    auto *chat = new OneToOne(QStringLiteral("100_2@localhost"), session.get());
    model->addConversation(chat);
    // Row 2, behind the lobby and room a. Nothing is known of the user's presence, so the offline
    // icon is shown.
    EXPECT_EQ(model->index(2).data(TabModel::OfflineQrcRole).toString(), QStringLiteral("qrc:/presence/offline.png"));
    QSignalSpy announced(model, &TabModel::updateAutoJoin);
    // Invoked by name with the bare jid of the chat. The lobby and the room remain, and the spy,
    // made after the additions, sees only the announcement of this removal.
    QMetaObject::invokeMethod(model, "onUserDeactivated", Q_ARG(QString, QStringLiteral("100_2@localhost")));
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_EQ(announced.count(), 1);
}

TEST_F(TabModelTest, ARenamedRoomRefreshesItsRow)
{
    ChatRoom *a = addRoom(QStringLiteral("a"));
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    // The room was added under the name "a". The new name must be readable from the row, with one
    // change signal for it.
    model->roomRenamed(a->jid(), QStringLiteral("Alpha"));
    EXPECT_EQ(model->index(1).data(TabModel::NameRole).toString(), QStringLiteral("Alpha"));
    EXPECT_EQ(changed.count(), 1);
}

} // namespace
