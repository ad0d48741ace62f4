// The create-room, invite and join dialogs over Alice's signed-in session on the local chat
// service, with Bob (and Carol) on their own sessions to see what the dialogs caused.
#include "zindle/qtwidget/dialogs/CreateRoomDialog.h"
#include "zindle/qtwidget/dialogs/InviteDialog.h"
#include "zindle/qtwidget/dialogs/JoinRoomDialog.h"

#include "tests/zindle/rooms/TwoSessions.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/roomnrostermodels/ParticipantsModel.h"
#include "zindle/xmpp/ZinXmppClient.h"
#include "zindle/common/roomnrostermodels/RoomListModel.h"
#include "zindle/common/roomnrostermodels/RosterModel.h"
#include "zindle/common/roomnrostermodels/UserRoles.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>
#include <QXmppMessage.h>

#include <gtest/gtest.h>

namespace {

// Appends a space and eight hex digits of a random UUID, so "Made" becomes something like "Made
// 3f9a01bc" and two calls with the same name practically never give the same room name.
QString uniqueName(const QString &name)
{
    return name + QLatin1Char(' ') + QUuid::createUuid().toString(QUuid::Id128).left(8);
}

// deleteLater() only posts a DeferredDelete event. This delivers such events for every object at
// once and leaves other queued events alone, so a test can check that a dialog is gone without
// returning to the event loop.
void flushDeletions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class RoomDialogsTest : public TwoSessions
{
protected:
    // Dialogs still waiting for deletion refer to the session's models and rooms, so they go
    // before the base class does its own teardown.
    void TearDown() override
    {
        flushDeletions();
        TwoSessions::TearDown();
    }

    // People's names and mention names come from the roster of the newest session in the
    // process, as in the client, where there is one: Alice signs in again after Bob.
    void signInAliceLast()
    {
        // This replaces the fixture's session, so call it before taking Alice's roster, room list
        // or rooms for use in the test.
        alice = signIn(aliceEmail, alicePassword);
        ASSERT_TRUE(alice);
    }
};

// --- Create room ---

struct CreateRoomForm {
    // Owns the dialog for the length of a test or loop round. Accepting the dialog hides it, but
    // it stays usable until the form goes, as long as pending deletions are not flushed.
    explicit CreateRoomForm(ServerConnection *connection) : dialog(new CreateRoomDialog(connection))
    {
        dialog->show();
    }
    // The QPointer is null if the dialog has already gone, and deleting null does nothing.
    ~CreateRoomForm() { delete dialog; }

    // Replaces the whole name. The text goes in as key events, one character at a time, so the
    // dialog reacts to each as it would to a user; an empty text leaves the field just cleared.
    void typeName(const QString &text)
    {
        name()->clear();
        QTest::keyClicks(name(), text);
    }
    // Both fields carry the same object name, so only their order among the dialog's children
    // tells them apart: 0 is the name, 1 the topic. Creating them in another order in the dialog
    // would swap the two.
    QLineEdit *name() const { return dialog->findChildren<QLineEdit *>(QStringLiteral("adgInput")).at(0); }
    QLineEdit *topic() const { return dialog->findChildren<QLineEdit *>(QStringLiteral("adgInput")).at(1); }
    QPushButton *create() const
    {
        return dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok);
    }
    // isVisibleTo() tells whether the label would show if the dialog did, so the answer still
    // holds after Create has hidden the dialog; isVisible() would then be false in any case.
    bool warns() const { return dialog->findChild<QLabel *>(QStringLiteral("nameErrorLabel"))->isVisibleTo(dialog); }

    QPointer<CreateRoomDialog> dialog;
};

TEST_F(RoomDialogsTest, ATakenNameWarnsAndDisablesCreateUntilItIsFreeAgain)
{
    CreateRoomForm form(alice.get());
    EXPECT_FALSE(form.warns());
    EXPECT_EQ(form.create()->text(), QStringLiteral("Create Room"));

    // The directory lists "Lobby"; the room address ignores case.
    for (const QString &taken : {QStringLiteral("Lobby"), QStringLiteral("LOBBY")}) {
        SCOPED_TRACE(taken.toStdString());
        form.typeName(taken);
        EXPECT_TRUE(form.warns());
        EXPECT_FALSE(form.create()->isEnabled());
    }
    // Leaves "LOBB", which is no listed room. The "y" typed afterwards makes "LOBBy", a mix of
    // cases that must be recognised as taken again.
    QTest::keyClick(form.name(), Qt::Key_Backspace);
    EXPECT_FALSE(form.warns());
    EXPECT_TRUE(form.create()->isEnabled());
    QTest::keyClicks(form.name(), QStringLiteral("y"));
    EXPECT_TRUE(form.warns());
}

TEST_F(RoomDialogsTest, AnEmptyOrBlankNameCannotBeCreated)
{
    // The second round has no session and so no directory to look names up in; the blank check has
    // to work without one. The cast gives both list elements the same type, which the loop needs.
    for (ServerConnection *connection : {alice.get(), static_cast<ServerConnection *>(nullptr)}) {
        CreateRoomForm form(connection);
        QSignalSpy requested(form.dialog.data(), &CreateRoomDialog::createRoom);
        for (const QString &blank : {QString(), QStringLiteral("   "), QStringLiteral(" \t ")}) {
            SCOPED_TRACE(blank.toStdString());
            // A usable name first enables the button, so finding it disabled afterwards is the
            // effect of the blank text and not the dialog's initial state.
            form.typeName(QStringLiteral("x"));
            ASSERT_TRUE(form.create()->isEnabled());
            form.typeName(blank);
            EXPECT_FALSE(form.create()->isEnabled());
            EXPECT_FALSE(form.warns());
            // Return is the other way to accept a dialog, so it is tried while the button is
            // disabled; the spy must still have counted nothing after all three blanks.
            QTest::keyClick(form.name(), Qt::Key_Return);
        }
        EXPECT_EQ(requested.count(), 0);
    }
}

TEST_F(RoomDialogsTest, CreateHandsOverTheValuesAndTheRoomReachesAnotherClient)
{
    // privacy is the number the signal carries as its third argument, and listed is what Bob's
    // room list must show once that number has been cast and used to create the room.
    struct Case {
        const char *radio;
        int privacy;
        ZinDiscoveryItem::Privacy listed;
    } cases[] = {
        {"openRadioButton", 1, ZinDiscoveryItem::Public},
        {"privateRadioButton", 2, ZinDiscoveryItem::Private},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.radio);
        CreateRoomForm form(alice.get());
        QSignalSpy requested(form.dialog.data(), &CreateRoomDialog::createRoom);
        // Texts go as typed, spaces included.
        const QString name = QStringLiteral(" ") + uniqueName(QStringLiteral("Made")) + QStringLiteral(" ");
        form.typeName(name);
        QTest::keyClicks(form.topic(), QStringLiteral("a topic "));
        form.dialog->findChild<QRadioButton *>(QLatin1String(c.radio))->click();
        form.create()->click();
        // Checked without waiting, because the signal has to be emitted during the click itself.
        ASSERT_EQ(requested.count(), 1);
        EXPECT_EQ(requested[0][0].toString(), name);
        EXPECT_EQ(requested[0][1].toString(), QStringLiteral("a topic "));
        EXPECT_EQ(requested[0][2].toInt(), c.privacy);
        EXPECT_FALSE(form.dialog->isVisible());

        // Only the spy listens to the dialog's signal, so the test plays the receiver and creates
        // the room from the emitted values. Bob's list then shows whether those values survive the
        // trip through the service.
        ChatRoom *room = alice->createRoom(name, requested[0][1].toString(),
                                           static_cast<ZinDiscoveryItem::Privacy>(requested[0][2].toInt()));
        ASSERT_TRUE(room);
        const QString jid = room->jid();
        ASSERT_TRUE(waitUntil([&] { return bob->roomList()->contains(jid); }));
        EXPECT_EQ(bob->roomList()->roomValue(jid, RoomListModel::PrivacyRole).toInt(), int(c.listed));
        EXPECT_EQ(bob->roomList()->roomValue(jid, RoomListModel::NameRole).toString(), name);
        // Once Alice's directory lists it too, the open dialog warns as soon as the name is typed again.
        ASSERT_TRUE(waitUntil([&] { return alice->roomList()->contains(jid); }));
        form.typeName(name);
        EXPECT_TRUE(form.warns());
    }
}

// --- Invite ---

int rosterRow(const ServerConnection &session, const QString &jid)
{
    // Gives the row of the person with this address, or -1 if the roster lacks them. The row is
    // used directly as the index in an invite box, so the boxes must show the roster in its own
    // order; there -1 would mean no selection.
    const QAbstractItemModel *roster = session.roster();
    for (int row = 0; row < roster->rowCount(); ++row)
        if (roster->index(row, 0).data(UserJidRole).toString() == jid)
            return row;
    return -1;
}

// Alice's stanzas reach the service in order: once a chat message sent after the invitations
// has arrived, so has every invitation sent before it.
bool messageArrives(ServerConnection &from, ServerConnection &to, const QString &toJid)
{
    // A random body keeps this message apart from any other that reaches the receiver during the
    // wait.
    const QString body = QUuid::createUuid().toString();
    bool arrived = false;
    // The handler writes to a local variable by reference, so it must be disconnected before the
    // function returns. The |= keeps the result true when further messages follow the awaited one.
    const auto connection = QObject::connect(to.client(), &QXmppClient::messageReceived,
                                             [&](const QXmppMessage &message) { arrived |= message.body() == body; });
    QXmppMessage message(QString(), toJid, body);
    message.setType(QXmppMessage::Chat);
    from.sendPacket(message);
    const bool done = waitUntil([&] { return arrived; });
    QObject::disconnect(connection);
    return done;
}

TEST_F(RoomDialogsTest, PickingInTheLastBoxAddsOneMore)
{
    ChatRoom *room = createRoom(QStringLiteral("Boxes"));
    ASSERT_TRUE(room);
    auto *dialog = new InviteDialog(room, alice->roster());
    // The dialog deletes itself when it ends, so it is created on the heap and watched through a
    // QPointer, which turns null at its destruction.
    QPointer<InviteDialog> alive = dialog;
    ASSERT_EQ(dialog->boxes().size(), 1);
    // Index -1 means nobody is picked; a box that started on the roster's first row would name
    // someone the user never chose.
    EXPECT_EQ(dialog->boxes()[0]->currentIndex(), -1);
    const int bobRow = rosterRow(*alice, bobJid);
    const int carolRow = rosterRow(*alice, carolJid);
    ASSERT_GE(bobRow, 0);
    ASSERT_GE(carolRow, 0);

    // Box 0 is the last box here, so this pick adds box 1. Changing box 0 again adds nothing,
    // since it is no longer the last, while the pick in box 1 adds box 2: the sizes run 2, 2, 3.
    dialog->boxes()[0]->setCurrentIndex(bobRow);
    ASSERT_EQ(dialog->boxes().size(), 2);
    EXPECT_EQ(dialog->boxes()[1]->currentIndex(), -1);
    dialog->boxes()[0]->setCurrentIndex(carolRow);
    EXPECT_EQ(dialog->boxes().size(), 2);
    dialog->boxes()[1]->setCurrentIndex(bobRow);
    EXPECT_EQ(dialog->boxes().size(), 3);

    // Cancel ends the dialog without a word to anyone.
    dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Cancel)->click();
    flushDeletions();
    EXPECT_TRUE(alive.isNull());
}

TEST_F(RoomDialogsTest, EachInviteeReceivesOneInvitationWithTheMessage)
{
    auto carol = signIn(QStringLiteral("carol@example.com"), QStringLiteral("carol-demo-pw"));
    ASSERT_TRUE(carol);
    ChatRoom *room = createRoom(QStringLiteral("Invited"));
    ASSERT_TRUE(room);
    QStringList invitees;
    // Collects the invited addresses as the packets leave Alice's session, in sending order. Other
    // kinds of stanza pass through the same signal and fail the cast; messages not addressed to
    // the room are skipped.
    QObject::connect(alice.get(), &ServerConnection::packetSent, [&](const QXmppStanza &stanza) {
        const auto *message = dynamic_cast<const QXmppMessage *>(&stanza);
        if (!message || message->to() != room->jid())
            return;
        // An invitation travels as an "invite" element inside an extension of a message to the
        // room. One extension may hold several, so the inner loop walks all siblings.
        for (const QXmppElement &x : message->extensions())
            for (QXmppElement invite = x.firstChildElement(QStringLiteral("invite")); !invite.isNull();
                 invite = invite.nextSiblingElement(QStringLiteral("invite")))
                invitees << invite.attribute(QStringLiteral("to"));
    });
    QSignalSpy bobInvited(bob.get(), &ServerConnection::channelInvite);
    QSignalSpy carolInvited(carol.get(), &ServerConnection::channelInvite);

    auto *dialog = new InviteDialog(room, alice->roster());
    QPointer<InviteDialog> alive = dialog;
    dialog->boxes()[0]->setCurrentIndex(rosterRow(*alice, bobJid));
    // The second box is left empty; the third gets Carol.
    dialog->boxes()[1]->setCurrentIndex(rosterRow(*alice, carolJid));
    // Clearing the pick keeps the third box that it had added. Without this step Carol would be
    // chosen in two boxes.
    dialog->boxes()[1]->setCurrentIndex(-1);
    ASSERT_EQ(dialog->boxes().size(), 3);
    dialog->boxes()[2]->setCurrentIndex(rosterRow(*alice, carolJid));
    // The ampersand has to be escaped in the XML and must still reach the invitees as typed.
    QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("messageInput")), QStringLiteral("come & see"));
    QPushButton *invite = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok);
    EXPECT_EQ(invite->text(), QStringLiteral("Invite"));
    invite->click();

    // The packets go out during the click, so no wait is needed. The order is that of the boxes,
    // with the empty one passed over.
    EXPECT_EQ(invitees, QStringList({bobJid, carolJid}));
    ASSERT_TRUE(waitUntil([&] { return bobInvited.count() == 1 && carolInvited.count() == 1; }));
    for (QSignalSpy *spy : {&bobInvited, &carolInvited}) {
        EXPECT_EQ(spy->at(0).at(0).toString(), room->jid());
        EXPECT_EQ(spy->at(0).at(3).toString(), QStringLiteral("come & see"));
    }
    // The wait above ends at the first invitation, when a duplicate could still be on its way.
    // After these messages the counts are final, so repeating them below rules out a second one.
    ASSERT_TRUE(messageArrives(*alice, *bob, bobJid));
    ASSERT_TRUE(messageArrives(*alice, *carol, carolJid));
    EXPECT_EQ(bobInvited.count(), 1);
    EXPECT_EQ(carolInvited.count(), 1);
    flushDeletions();
    EXPECT_TRUE(alive.isNull());
}

TEST_F(RoomDialogsTest, ARoomGoneBeforeInviteSendsNothing)
{
    ChatRoom *room = createRoom(QStringLiteral("Gone"));
    ASSERT_TRUE(room);
    int messages = 0;
    QObject::connect(alice.get(), &ServerConnection::packetSent, [&](const QXmppStanza &stanza) {
        // Adds 1 for any message stanza, whoever it is addressed to, and 0 for other stanzas.
        messages += dynamic_cast<const QXmppMessage *>(&stanza) != nullptr;
    });
    auto *dialog = new InviteDialog(room, alice->roster());
    QPointer<InviteDialog> alive = dialog;
    dialog->boxes()[0]->setCurrentIndex(rosterRow(*alice, bobJid));
    // Bob is already picked, so it is the missing room and not an empty choice that must stop the
    // invitation. The dialog has to notice the deletion, send nothing and still close.
    delete room;
    dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(messages, 0);
    flushDeletions();
    EXPECT_TRUE(alive.isNull());
}

TEST_F(RoomDialogsTest, ARoomNameSetByAnotherIsShownAsPlainText)
{
    ChatRoom *room = createRoom(QStringLiteral("Plain"));
    ASSERT_TRUE(room);
    ASSERT_TRUE(waitUntil([&] { return bob->roomList()->contains(room->jid()); }));
    // Bob administers the group and renames the room to markup.
    const QString markup = QStringLiteral("<h1>Big</h1><img src='x'>");
    bob->roomList()->renameRoom(room->jid(), markup);
    // Alice's room object learns the new name from the service, so the dialog is built only after
    // it has arrived.
    ASSERT_TRUE(waitUntil([&] { return room->name() == markup; }));

    // On the stack because this test neither accepts nor cancels it; ending it that way would make
    // it delete itself.
    InviteDialog dialog(room, alice->roster());
    auto *header = dialog.findChild<QLabel *>(QStringLiteral("headerLabel"));
    // text() returns the string as it was set whether or not the label renders markup, so this
    // check alone would also pass for rich text. The size comparison below tells the two apart.
    EXPECT_EQ(header->text(), QStringLiteral("Invite people to ") + markup);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Invite people to ") + markup);
    // Shown as the characters typed: as wide and as tall as a plain-text label of the same text.
    QLabel plain;
    plain.setFont(header->font());
    plain.setTextFormat(Qt::PlainText);
    plain.setText(header->text());
    EXPECT_EQ(header->sizeHint(), plain.sizeHint());
}

// --- Join ---

QStringList listedNames(const JoinRoomDialog &dialog)
{
    // Reads the model behind the view, so the names are the rows that pass the current filter,
    // people and rooms alike.
    QStringList names;
    const QAbstractItemModel *model = dialog.list()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 0).data(UserNameRole).toString();
    return names;
}

TEST_F(RoomDialogsTest, TheJoinFilterMatchesNamesAndMentionNamesByCaseFolding)
{
    signInAliceLast();
    // Folding maps the long s to "s"; lower-casing keeps it.
    const QString streetName = uniqueName(QStringLiteral("Straſse"));
    ASSERT_TRUE(alice->createRoom(streetName, QString(), ZinDiscoveryItem::Public));
    ASSERT_TRUE(waitUntil([&] { return alice->roomList()->contains(alice->roomJidForName(streetName)); }));

    JoinRoomDialog dialog(nullptr, alice->roster(), alice->roomList());
    // An empty filter must keep every person and every room, so the expected count is the sum of
    // both source models.
    const int everything = alice->roster()->rowCount() + alice->roomList()->rowCount();
    EXPECT_EQ(listedNames(dialog).size(), everything);
    // "Bob Baker" does not contain "obby", so only the mention name can keep him for "OBBY".
    // "BOBB" occurs in "bobby" but not in "Lobby", and "lObBy" the other way round.
    struct Case {
        QString filter;
        QStringList kept;
        QStringList dropped;
    } cases[] = {
        // Bob's mention name is "bobby".
        {QStringLiteral("OBBY"), {QStringLiteral("Bob Baker"), QStringLiteral("Lobby")}, {QStringLiteral("Carol Cook")}},
        {QStringLiteral("BOBB"), {QStringLiteral("Bob Baker")}, {QStringLiteral("Lobby")}},
        {QStringLiteral("lObBy"), {QStringLiteral("Lobby")}, {QStringLiteral("Bob Baker")}},
        {QStringLiteral("ook"), {QStringLiteral("Carol Cook")}, {QStringLiteral("Bob Baker"), QStringLiteral("Lobby")}},
        {QStringLiteral("STRASSE"), {streetName}, {QStringLiteral("Lobby")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter.toStdString());
        dialog.filterField()->setText(c.filter);
        const QStringList names = listedNames(dialog);
        // Only the named rows are checked, since the list may hold other rooms that match as well.
        for (const QString &kept : c.kept)
            EXPECT_TRUE(names.contains(kept)) << names.join(QLatin1Char('|')).toStdString();
        for (const QString &dropped : c.dropped)
            EXPECT_FALSE(names.contains(dropped));
        // Each filter change must leave the first match current, which is what lets Return join it
        // straight after typing.
        EXPECT_EQ(dialog.list()->currentIndex().row(), 0);
    }
    dialog.filterField()->clear();
    EXPECT_EQ(listedNames(dialog).size(), everything);
}

TEST_F(RoomDialogsTest, ArrowsWrapAndControlHomeEndJumpFromTheFilterField)
{
    signInAliceLast();
    JoinRoomDialog dialog(nullptr, alice->roster(), alice->roomList());
    dialog.show();
    QLineEdit *filter = dialog.filterField();
    const int last = dialog.list()->model()->rowCount() - 1;
    // With at least four rows, 0, 1, last - 1 and last are all different, so no step can pass by
    // landing on the wrong row.
    ASSERT_GE(last, 3);
    const auto row = [&] { return dialog.list()->currentIndex().row(); };
    // Each step starts where the one before ended, so their order matters. With last = 3 the rows
    // run 3, 0, 1, 3, 2, 0: the first Up and the first Down wrap round.
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int expected;
    } steps[] = {
        {Qt::Key_Up, Qt::NoModifier, last},   {Qt::Key_Down, Qt::NoModifier, 0},
        {Qt::Key_Down, Qt::NoModifier, 1},    {Qt::Key_End, Qt::ControlModifier, last},
        {Qt::Key_Up, Qt::NoModifier, last - 1}, {Qt::Key_Home, Qt::ControlModifier, 0},
    };
    for (const Step &step : steps) {
        QTest::keyClick(filter, step.key, step.modifiers);
        EXPECT_EQ(row(), step.expected) << QKeySequence(step.key | int(step.modifiers)).toString().toStdString();
    }
}

TEST_F(RoomDialogsTest, JoiningOpensARoomOrAOneToOneConversationAndCloses)
{
    // Bob makes the room, so that Alice has something to join that she did not create herself.
    const QString roomName = uniqueName(QStringLiteral("Joinable"));
    ChatRoom *made = bob->createRoom(roomName, QString(), ZinDiscoveryItem::Public);
    ASSERT_TRUE(made);
    const QString roomJid = made->jid();
    signInAliceLast();
    ASSERT_TRUE(waitUntil([&] { return alice->roomList()->contains(roomJid); }));

    struct Case {
        QString filter;
        QString jid;
        bool room;
    } cases[] = {{roomName.toUpper(), roomJid, true}, {QStringLiteral("carol"), carolJid, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter.toStdString());
        auto *dialog = new JoinRoomDialog(nullptr, alice->roster(), alice->roomList());
        QPointer<JoinRoomDialog> alive = dialog;
        QSignalSpy rooms(dialog, &JoinRoomDialog::joinChatRoom);
        QSignalSpy people(dialog, &JoinRoomDialog::oneToOneInitiated);
        QPointer<ChatRoom> joined;
        // The dialog only reports the chosen address. These two connections do the receiver's
        // work, so the test can follow the choice through to a joined room or a started
        // conversation.
        QObject::connect(dialog, &JoinRoomDialog::joinChatRoom,
                         [&](const QString &jid) { joined = alice->roomList()->joinRoom(jid); });
        QObject::connect(dialog, &JoinRoomDialog::oneToOneInitiated, alice.get(), &ServerConnection::startOneToOne);
        QSignalSpy started(alice.get(), &ServerConnection::oneToOneStarted);
        dialog->show();
        QTest::keyClicks(dialog->filterField(), c.filter);
        QTest::keyClick(dialog->filterField(), Qt::Key_Return);
        flushDeletions();
        EXPECT_TRUE(alive.isNull());
        // The spies keep what they recorded, so they can still be read after the dialog has been
        // destroyed.
        EXPECT_EQ(rooms.count(), c.room ? 1 : 0);
        EXPECT_EQ(people.count(), c.room ? 0 : 1);
        QSignalSpy &emitted = c.room ? rooms : people;
        ASSERT_EQ(emitted.count(), 1);
        EXPECT_EQ(emitted[0][0].toString(), c.jid);
        if (c.room) {
            // The join is checked from both ends: Alice's room object reports it, and Bob's
            // participant list for the same room comes to hold her address.
            ASSERT_TRUE(waitUntil([&] { return joined && joined->isJoined(); }));
            EXPECT_TRUE(waitUntil([&] { return made->participants()->containsBareJid(aliceJid); }));
        } else {
            EXPECT_EQ(started.count(), 1);
        }
    }
}

TEST_F(RoomDialogsTest, JoinWithAnEmptyListStaysOpen)
{
    auto *dialog = new JoinRoomDialog(nullptr, alice->roster(), alice->roomList());
    QPointer<JoinRoomDialog> alive = dialog;
    dialog->show();
    QSignalSpy rooms(dialog, &JoinRoomDialog::joinChatRoom);
    QSignalSpy people(dialog, &JoinRoomDialog::oneToOneInitiated);
    dialog->filterField()->setText(QStringLiteral("no one is called this"));
    ASSERT_EQ(dialog->list()->model()->rowCount(), 0);
    QTest::keyClick(dialog->filterField(), Qt::Key_Return);
    // If Return had closed the dialog, its pending deletion would run here and the pointer would
    // be null.
    flushDeletions();
    ASSERT_FALSE(alive.isNull());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(rooms.count() + people.count(), 0);
    // The dialog has no parent and stayed open, so nothing else would delete it.
    delete dialog;
}

} // namespace
