#include "zindle/qtwidget/ZinMainWindow.h"

#include "tests/zindle/qtwidget/SignedInWindow.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/conversations/Conversation.h"
#include "zindle/common/roomnrostermodels/TabModel.h"
#include "zindle/xmpp/ZinMucManager.h"
#include "zindle/xmpp/ZinMucRoom.h"

#include <QPushButton>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QXmppElement.h>
#include <QXmppMessage.h>
#include <QXmppMucManager.h>

#include <gtest/gtest.h>

namespace {

QXmppElement element(const QString &tagName, const QString &text = QString())
{
    QXmppElement result;
    result.setTagName(tagName);
    result.setValue(text);
    return result;
}

// A mediated room invitation for Alice as Bob's client sends it to the room.
QXmppMessage invitationToAlice(const QString &roomJid, const QString &reason)
{
    QXmppElement invite = element(QStringLiteral("invite"));
    invite.setAttribute(QStringLiteral("to"), aliceBareJid);
    invite.appendChild(element(QStringLiteral("reason"), reason));
    QXmppElement x = element(QStringLiteral("x"));
    x.setAttribute(QStringLiteral("xmlns"), QStringLiteral("http://jabber.org/protocol/muc#user"));
    x.appendChild(invite);
    QXmppMessage message;
    message.setTo(roomJid);
    message.setType(QXmppMessage::Normal);
    message.setExtensions({x});
    return message;
}

bool isOpen(ServerConnection &session, const QString &jid)
{
    for (const QPointer<Conversation> &conversation : session.tabModel()->conversations())
        if (conversation && conversation->jid() == jid)
            return true;
    return false;
}

class MainWindowSessionTest : public SignedInWindow
{
protected:
    // A room Bob makes by joining it.
    bool bobOpensRoom(const QString &roomJid)
    {
        QXmppMucRoom *room = bob.client->zinMucManager()->addRoom(roomJid)->mucRoom();
        room->setNickName(QStringLiteral("Bob Baker"));
        room->join();
        return QTest::qWaitFor([&] { return room->isJoined(); }, 10000);
    }

    XmppTestClient bob{service(), QStringLiteral("bob@example.com"), QStringLiteral("bob-demo-pw")};
};

TEST_F(MainWindowSessionTest, TwoInvitationsShareOneBoxThatShowsTheSecondAsPlainTextAndJoinsIt)
{
    ASSERT_TRUE(bob.connectAndWait());
    const QString firstRoom = QStringLiteral("100_first@conference.localhost");
    const QString secondRoom = QStringLiteral("100_second@conference.localhost");
    ASSERT_TRUE(bobOpensRoom(firstRoom));
    ASSERT_TRUE(bobOpensRoom(secondRoom));
    QSignalSpy invites(alice.get(), &ServerConnection::channelInvite);
    bob.client->sendPacket(invitationToAlice(firstRoom, QStringLiteral("first")));
    ASSERT_TRUE(invites.wait(10000));
    const QString markup = QStringLiteral("<b>bring</b> <a href='http://example.com'>snacks</a> & <img src=x>");
    bob.client->sendPacket(invitationToAlice(secondRoom, markup));
    ASSERT_TRUE(QTest::qWaitFor([&] { return invites.count() == 2; }, 10000));

    QList<QMessageBox *> boxes;
    for (QMessageBox *box : window->findChildren<QMessageBox *>())
        if (box->windowTitle() == QStringLiteral("Room invite"))
            boxes << box;
    ASSERT_EQ(boxes.size(), 1);
    QMessageBox *box = boxes.first();
    EXPECT_EQ(box, window->inviteBox());
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    const QString roomName = invites.at(1).at(2).toString();
    EXPECT_EQ(box->text().toStdString(),
              (QStringLiteral("Bob Baker has invited you to ") + roomName + QStringLiteral("\n\n") + markup).toStdString());

    QAbstractButton *join = box->defaultButton();
    ASSERT_NE(join, nullptr);
    EXPECT_EQ(join->text(), QStringLiteral("Join Room"));
    join->click();
    EXPECT_FALSE(box->isVisible());
    EXPECT_TRUE(isOpen(*alice, secondRoom));
    EXPECT_FALSE(isOpen(*alice, firstRoom));
}

} // namespace
