/*
 * Drives a signed-in main window through everyday use: invitations, auto-join, opening and closing
 * pages, search, message alerts, read state, page shortcuts and the typing line. Alice's session
 * and window come from the base fixture, while Bob is a second client that a test connects when it
 * needs him. Actions enter through the window or through packets from Bob; results are read from
 * the page stack, the session's tab model, the requests recorded by the HTTP stub, the cache
 * directory or the X server. Helpers ahead of the fixture turn these sources into simple lists and
 * yes-or-no answers.
 */
#include "zindle/qtwidget/ZinMainWindow.h"

#include "tests/zindle/qtwidget/SignedInWindow.h"
#include "tests/zindle/qtwidget/tabcontent/TabScreenshot.h"
#include "tests/zindle/support/MessageLog.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/Settings.h"
#include "zindle/common/Utils.h"
#include "zindle/common/conversations/ChatRoom.h"
#include "zindle/common/conversations/Conversation.h"
#include "zindle/common/conversations/OneToOne.h"
#include "zindle/qtwidget/OSDManager.h"
#include "zindle/qtwidget/SystemTray.h"
#include "zindle/qtwidget/tabcontent/ChatView.h"
#include "zindle/qtwidget/tabcontent/OneOnOneView.h"
#include "zindle/qtwidget/tabcontent/RecentChatPages.h"
#include "zindle/qtwidget/tabcontent/ZinWebView.h"
#include "zindle/qtwidget/tabcontent/ChatWebView.h"
#include "zindle/qtwidget/tabcontent/TabContent.h"
#include "zindle/qtwidget/dialogs/InviteDialog.h"
#include "zindle/qtwidget/tabcontent/SearchPopup.h"
#include "zindle/qtwidget/tabcontent/SearchResultsView.h"
#include "zindle/common/roomnrostermodels/TabModel.h"
#include "zindle/xmpp/ZinMucManager.h"
#include "zindle/xmpp/ZinMucRoom.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QXmppElement.h>
#include <QXmppMessage.h>
#include <QXmppMucManager.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// With no text given, the element serves as a plain container for attributes and children.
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
    // The message itself is addressed to the room. This attribute names the person whom the room
    // should pass the invitation on to.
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

// Keeps the order of the tab model, which the tests compare with the order of the auto-join list
// and with row numbers. Entries whose conversation has been destroyed are null and are left out.
QStringList openConversations(ServerConnection &session)
{
    QStringList jids;
    for (const QPointer<Conversation> &conversation : session.tabModel()->conversations())
        if (conversation)
            jids << conversation->jid();
    return jids;
}

bool isOpen(ServerConnection &session, const QString &jid)
{
    return openConversations(session).contains(jid);
}

// The auto-join lists the session published to the service's HTTP API so far.
QList<QByteArray> publishedAutoJoins(HttpsStub &stub)
{
    // The stub's record only grows, so tests compare the number of lists before and after an
    // action and take the last one as the newest. Other saved preferences use the same path, so
    // the body is checked as well.
    QList<QByteArray> lists;
    for (const RecordedRequest &request : stub.requests())
        if (request.path == QStringLiteral("/api/save_preferences") && request.body.contains("autoJoin"))
            lists << request.body;
    return lists;
}

// Whether the X window asks for the user's attention (urgency hint), as xprop reads it.
bool demandsAttention(const QWidget &window)
{
    // The hint is read from outside the process, as a window manager would see it. The result is
    // also false if xprop cannot be started or needs more than 10 seconds.
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("WM_HINTS")});
    if (!xprop.waitForFinished(10000))
        return false;
    return QString::fromUtf8(xprop.readAllStandardOutput()).contains(QStringLiteral("urgency"), Qt::CaseInsensitive);
}

bool showsAttention(SystemTray &tray)
{
    // QIcon offers no comparison. The cache key identifies the shared contents, so copies of one
    // icon match, while icons that merely look alike do not.
    return tray.trayIcon()->icon().cacheKey() == Utils::attentionIcon().cacheKey();
}

class MainWindowSessionTest : public SignedInWindow
{
protected:
    // A room Bob makes by joining it.
    bool bobOpensRoom(const QString &roomJid)
    {
        QXmppMucRoom *room = bob.client->zinMucManager()->addRoom(roomJid)->mucRoom();
        // The nickname is part of the address that a join is sent to, so it must be set before
        // join().
        room->setNickName(QStringLiteral("Bob Baker"));
        room->join();
        return QTest::qWaitFor([&] { return room->isJoined(); }, 10000);
    }

    // Not connected by SetUp: a test that needs Bob online calls connectAndWait() itself.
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
    // The second invitation is sent only after the first has arrived. This fixes which of the two
    // the shared box has to show in the end.
    ASSERT_TRUE(invites.wait(10000));
    // If the box interpreted rich text, the tags would vanish from view and the image would be
    // looked up. The same string is expected back unchanged below.
    const QString markup = QStringLiteral("<b>bring</b> <a href='http://example.com'>snacks</a> & <img src=x>");
    bob.client->sendPacket(invitationToAlice(secondRoom, markup));
    ASSERT_TRUE(QTest::qWaitFor([&] { return invites.count() == 2; }, 10000));

    QList<QMessageBox *> boxes;
    // The window may own message boxes for other purposes, so only those with the invitation's
    // title are counted.
    for (QMessageBox *box : window->findChildren<QMessageBox *>())
        if (box->windowTitle() == QStringLiteral("Room invite"))
            boxes << box;
    ASSERT_EQ(boxes.size(), 1);
    QMessageBox *box = boxes.first();
    EXPECT_EQ(box, window->inviteBox());
    EXPECT_TRUE(box->isVisible());
    // An invitation can arrive at any moment and must not block the rest of the window until it is
    // answered.
    EXPECT_FALSE(box->isModal());
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    // The second emission, index 1, belongs to the second room, and its argument 2 is the room's
    // name as the box prints it.
    const QString roomName = invites.at(1).at(2).toString();
    EXPECT_EQ(box->text().toStdString(),
              (QStringLiteral("Bob Baker has invited you to ") + roomName + QStringLiteral("\n\n") + markup).toStdString());

    QAbstractButton *join = box->defaultButton();
    ASSERT_NE(join, nullptr);
    EXPECT_EQ(join->text(), QStringLiteral("Join Room"));
    join->click();
    EXPECT_FALSE(box->isVisible());
    EXPECT_TRUE(isOpen(*alice, secondRoom));
    // Joining from the shared box concerns only the invitation it shows last; the first room stays
    // closed.
    EXPECT_FALSE(isOpen(*alice, firstRoom));
}

TEST_F(MainWindowSessionTest, TheAutoJoinListComesBackAsPagesInListOrderAndPagesAreReused)
{
    // Alice's list: the rooms Lobby and Secret (archived), then her chat with Bob, the one the
    // service asks to focus.
    EXPECT_EQ(openConversations(*alice), QStringList({lobbyJid, secretJid, bobBareJid}));
    auto *lobby = qobject_cast<ChatView *>(window->conversationPage(lobbyJid));
    auto *secret = qobject_cast<ChatView *>(window->conversationPage(secretJid));
    auto *bobsChat = qobject_cast<OneOnOneView *>(window->conversationPage(bobBareJid));
    ASSERT_TRUE(lobby && secret && bobsChat);
    EXPECT_FALSE(lobby->room()->isArchived());
    EXPECT_TRUE(secret->room()->isArchived());
    // Three conversations and the page at index 0, which belongs to no conversation.
    EXPECT_EQ(window->pages()->count(), 4);
    // The service asked to focus the chat with Bob before the window took the session.
    EXPECT_EQ(window->pages()->currentWidget(), bobsChat);

    for (const QString &jid : {lobbyJid, bobBareJid}) {
        SCOPED_TRACE(jid.toStdString());
        // A new spy in each round makes sure that its last entry comes from this activation and
        // not from the one before.
        QSignalSpy currentRoom(window.data(), &ZinMainWindow::setCurrentRoom);
        window->onChannelActivated(jid);
        EXPECT_EQ(window->pages()->currentWidget(), window->conversationPage(jid));
        EXPECT_EQ(window->pages()->count(), 4);
        ASSERT_FALSE(currentRoom.isEmpty());
        // Row 0 belongs to the page without a conversation, so conversations are counted from 1.
        // The lobby room has index 0 in the list and is reported as 1; Bob's chat has index 2 and
        // is reported as 3.
        EXPECT_EQ(currentRoom.last().at(0).toInt(), openConversations(*alice).indexOf(jid) + 1);
    }
    QSignalSpy currentRoom(window.data(), &ZinMainWindow::setCurrentRoom);
    // The bare word "lobby" is not the address of the lobby room. It selects the first page of the
    // stack, and the reported row is 0.
    window->onChannelActivated(QStringLiteral("lobby"));
    EXPECT_EQ(window->pages()->currentIndex(), 0);
    ASSERT_FALSE(currentRoom.isEmpty());
    EXPECT_EQ(currentRoom.last().at(0).toInt(), 0);

    // A person not open yet: the chat starts and its page comes.
    QSignalSpy added(window.data(), &ZinMainWindow::tabAdded);
    window->onChannelActivated(carolBareJid);
    // The page is added during the call itself, so no wait comes before the count.
    ASSERT_EQ(added.count(), 1);
    EXPECT_NE(qobject_cast<OneOnOneView *>(window->conversationPage(carolBareJid)), nullptr);
    EXPECT_EQ(window->pages()->currentWidget(), window->conversationPage(carolBareJid));
}

TEST_F(MainWindowSessionTest, ClosingARoomPublishesTheAutoJoinListClosingTheSearchPageDoesNot)
{
    window->show();
    window->activateWindow();
    // Qt delivers window shortcuts only to the active window, so the key presses below would have
    // no effect without this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    window->onChannelActivated(secretJid);
    // Signing in may already have published lists, so only growth beyond this number counts as a
    // result of the closing.
    const int published = publishedAutoJoins(stub()).size();
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    // Lets a page closed with deleteLater() disappear before it is looked up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->conversationPage(secretJid), nullptr);
    EXPECT_EQ(openConversations(*alice), QStringList({lobbyJid, bobBareJid}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return publishedAutoJoins(stub()).size() > published; }, 10000));
    QTest::qWait(500); // every list the closing sent has arrived
    // Taken after the pause, so that a late list from closing the room is not blamed on the search
    // page further down.
    const int afterClosing = publishedAutoJoins(stub()).size();
    const QByteArray list = publishedAutoJoins(stub()).last();
    EXPECT_TRUE(list.contains(lobbyJid.toUtf8()));
    EXPECT_TRUE(list.contains(bobBareJid.toUtf8()));
    EXPECT_FALSE(list.contains(secretJid.toUtf8()));

    // The search page is no conversation of the list.
    QPointer<QWidget> search = new QWidget();
    // The search page is known by this name, so a plain widget carrying it is enough for the test.
    search->setObjectName(QStringLiteral("searchie"));
    window->addConversationPage(search);
    // Ctrl+W closes the current page, so the search page has to be the current one.
    window->pages()->setCurrentWidget(search);
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(search.isNull());
    EXPECT_EQ(window->conversationPage(QStringLiteral("searchie")), nullptr);
    // Gives a list published by mistake as much time to arrive as the lists above had.
    QTest::qWait(500);
    EXPECT_EQ(publishedAutoJoins(stub()).size(), afterClosing);
}

// The room menu and the search button act on the real room page: Find opens the page's search
// popup, whose search becomes the one search tab; Invite shows the room's invite dialog once.
TEST_F(MainWindowSessionTest, RoomMenuActionsReachTheRoomPageAndItsSearchOpensTheSearchTab)
{
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    window->onChannelActivated(secretJid);
    auto *room = qobject_cast<ChatView *>(window->conversationPage(secretJid));
    ASSERT_NE(room, nullptr);
    ASSERT_EQ(window->pages()->currentWidget(), room);

    // The action belongs to the window but acts on the current page, which is why the room was
    // made current first.
    window->searchAction()->trigger();
    SearchPopup *popup = window->findChild<SearchPopup *>();
    ASSERT_NE(popup, nullptr);
    // The keys go to whichever child of the popup holds the focus, so the test relies on the popup
    // opening with its input field ready for typing.
    QTest::keyClicks(popup->focusWidget(), QStringLiteral("budget"));
    QTest::keyClick(popup->focusWidget(), Qt::Key_Return);
    auto *search = qobject_cast<SearchResultsView *>(window->conversationPage(QStringLiteral("searchie")));
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(window->pages()->currentWidget(), search);
    // The search tab also takes an entry in the tab model, under this fixed name instead of an
    // address.
    EXPECT_TRUE(isOpen(*alice, QStringLiteral("searchie")));
    EXPECT_TRUE(search->searchUrl.toString().contains(QStringLiteral("budget")));

    window->onChannelActivated(secretJid);
    // The second request must find the dialog that is already open instead of adding another.
    for (int asked = 0; asked < 2; ++asked)
        window->openInviteDialogByJid(secretJid);
    int shown = 0;
    // The dialog is a window of its own, so it is looked for among the top-level widgets. Each
    // visible one adds 1 to the sum.
    for (QWidget *top : QApplication::topLevelWidgets())
        shown += qobject_cast<InviteDialog *>(top) && top->isVisible();
    EXPECT_EQ(shown, 1);
}

TEST_F(MainWindowSessionTest, ARoomMessageToastsOnlyWhenTheUserIsNotLookingAtItsPage)
{
    // Asks for notifications for open conversations too; the lobby is open throughout this test.
    Settings::instance()->setNotifyForOpen(true);
    window->show();
    window->onChannelActivated(lobbyJid);
    ASSERT_TRUE(bob.connectAndWait());
    ASSERT_TRUE(bobOpensRoom(lobbyJid));
    auto *lobby = qobject_cast<ChatView *>(window->conversationPage(lobbyJid));
    ASSERT_NE(lobby, nullptr);
    QSignalSpy received(lobby, &ChatView::messageReceived);
    // Sends a room message and waits until the page has reported exactly this text. The texts must
    // differ from call to call, because a repeated one would match the previous entry and end the
    // wait too early.
    const auto bobSays = [&](const QString &text) {
        QXmppMessage message(QString(), lobbyJid, text);
        message.setType(QXmppMessage::GroupChat);
        bob.client->sendPacket(message);
        return QTest::qWaitFor([&] { return !received.isEmpty() && received.last().at(1).toString() == text; }, 10000);
    };

    // The page current in the active window: nothing.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(bobSays(QStringLiteral("you see this")));
    EXPECT_TRUE(received.last().at(2).toBool());
    // bobSays() has waited for the page to handle the message, so an empty toast list is a
    // decision of the window and not a matter of timing.
    EXPECT_TRUE(window->osd()->toasts().isEmpty());
    EXPECT_FALSE(demandsAttention(*window));
    EXPECT_FALSE(showsAttention(*window->sysTray()));

    // Another window active: a toast, the urgency hint and the tray's attention icon.
    QWidget elsewhere;
    // Any other active window will do. The lobby stays the current page, so only the loss of
    // activation separates this case from the one above.
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    ASSERT_TRUE(bobSays(QStringLiteral("are you there?")));
    ASSERT_EQ(window->osd()->toasts().size(), 1);
    // The hint passes through the X server before xprop can read it, so it is polled, unlike the
    // toast and the tray icon.
    EXPECT_TRUE(QTest::qWaitFor([&] { return demandsAttention(*window); }, 5000));
    EXPECT_TRUE(showsAttention(*window->sysTray()));
    // The settings object is shared by the whole process, so later tests would otherwise inherit
    // the switched-on value.
    Settings::instance()->setNotifyForOpen(false);
}

TEST_F(MainWindowSessionTest, TheRoomLookedAtStaysReadAndAKeyPressReadsItsMention)
{
    window->show();
    window->onChannelActivated(lobbyJid);
    ASSERT_EQ(alice->tabModel()->currentJid(), lobbyJid);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(bob.connectAndWait());
    ASSERT_TRUE(bobOpensRoom(lobbyJid));
    QPointer<Conversation> lobby;
    // The session may hold null entries, so each pointer is tested before its address is compared.
    for (const QPointer<Conversation> &open : alice->tabModel()->conversations())
        if (open && open->jid() == lobbyJid)
            lobby = open;
    ASSERT_TRUE(lobby);

    QXmppMessage mention(QString(), lobbyJid, QStringLiteral("look here @alice"));
    mention.setType(QXmppMessage::GroupChat);
    bob.client->sendPacket(mention);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lobby->wasMentioned(); }, 10000));
    // Two separate marks: a message arriving on the page in view leaves nothing unread, yet the
    // mention stays until the user does something.
    EXPECT_FALSE(lobby->hasUnreadMessage());

    // Shift alone types nothing and triggers no shortcut, so it shows that any sign of the user at
    // the keyboard is enough.
    QTest::keyClick(window, Qt::Key_Shift);
    EXPECT_FALSE(lobby->wasMentioned());
}

// Each page's view offers to save and reload its chat page; with several pages open the keys
// still reach the page looked at, once.
TEST_F(MainWindowSessionTest, SaveAndReloadKeysActOnTheCurrentPageWithManyOpen)
{
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // More pages than are kept loaded: the first one's page is dropped again.
    const QStringList jids{bobBareJid, carolBareJid, QStringLiteral("100_4@localhost"), QStringLiteral("100_5@localhost"),
                           secretJid, lobbyJid};
    // Each page must finish loading before the next is opened. The lobby room comes last and is
    // therefore the current page for the checks below.
    for (const QString &jid : jids) {
        window->onChannelActivated(jid);
        auto *page = qobject_cast<TabContent *>(window->conversationPage(jid));
        ASSERT_TRUE(page);
        ASSERT_TRUE(waitUntil([page] { return page->webView()->isPageLoaded(); }));
    }
    // One owner each: a shortcut per page would leave Qt with several for one key.
    for (const QKeySequence &key : {QKeySequence(QStringLiteral("Ctrl+Shift+S")), QKeySequence(QStringLiteral("Ctrl+Shift+R"))}) {
        const QList<QShortcut *> all = window->findChildren<QShortcut *>();
        // Qt treats a key owned by several active shortcuts as ambiguous and does not simply run
        // one of them, so exactly one owner is required.
        EXPECT_EQ(std::count_if(all.cbegin(), all.cend(), [&](QShortcut *shortcut) { return shortcut->key() == key; }), 1)
            << key.toString().toStdString();
    }
    ZinWebView *current = qobject_cast<TabContent *>(window->pages()->currentWidget())->webView();
    ASSERT_EQ(current, qobject_cast<TabContent *>(window->conversationPage(lobbyJid))->webView());
    const QDir cache(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    const QStringList pagesSaved{QStringLiteral("zindle-page-*.html")};
    // Files from earlier runs may still lie in the cache directory. Only names missing from this
    // list count as written by the key press.
    const QStringList before = cache.entryList(pagesSaved, QDir::Files);

    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    // Read without waiting: the file has to be written by the time the key press returns.
    const QStringList saved = cache.entryList(pagesSaved, QDir::Files);
    ASSERT_EQ(saved.size(), before.size() + 1);
    for (const QString &name : saved) {
        if (before.contains(name))
            continue;
        QFile file(cache.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The room's page: no typing line, which only a one-to-one page has.
        const QByteArray html = file.readAll();
        EXPECT_TRUE(html.contains("chat_text"));
        EXPECT_FALSE(html.contains("chat_state"));
        // Removed so that saved pages do not pile up in the cache directory.
        file.remove();
    }

    // Created before the key press so that the message written during the reload is caught.
    MessageLog log;
    QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(log.contains(QtDebugMsg, QStringLiteral("reloading the chat page")));
}

// Bob types to Alice. She looks at another page long enough for his to be dropped; back on his
// page, built again, the typing line shows.
TEST_F(MainWindowSessionTest, TheTypingLineShowsOnAOneToOnePageBuiltAgain)
{
    // The limit belongs to a shared instance. Resetting it in the destructor also covers the early
    // return of a failed ASSERT.
    struct OnePageKept {
        OnePageKept() { RecentChatPages::instance().setLimit(1); }
        ~OnePageKept() { RecentChatPages::instance().setLimit(RecentChatPages::defaultLimit); }
    } onePageKept;
    window->resize(900, 600);
    window->show();
    window->onChannelActivated(bobBareJid);
    auto *page = qobject_cast<OneOnOneView *>(window->conversationPage(bobBareJid));
    ASSERT_TRUE(page);
    // The view stays the same while its page is dropped and built again, so this pointer serves
    // the whole test.
    ZinWebView *view = page->webView();
    ASSERT_TRUE(waitUntil([&] { return view->isPageLoaded(); }));
    // The element is looked up afresh on every call, because a rebuilt page has new elements. The
    // computed style also takes style sheets into account, not just the element's own attribute.
    const auto typingLine = [view] {
        return view->webView()->page()->mainFrame()->findFirstElement(QStringLiteral("#chat_state"))
            .styleProperty(QStringLiteral("display"), QWebElement::ComputedStyle);
    };
    auto *conversation = qobject_cast<OneToOne *>(view->conversation());
    ASSERT_TRUE(conversation);
    // Follows what the conversation last reported about Bob, so that the end of the test can tell
    // a lost typing line from one that rightly went away.
    QXmppMessage::State peerState = QXmppMessage::Active;
    QObject::connect(conversation, &OneToOne::othersChatStateChanged, view,
                     [&peerState](QXmppMessage::State state) { peerState = state; });
    ASSERT_TRUE(bob.connectAndWait());
    // Without a body, the message carries only the typing state and adds no line to the chat.
    QXmppMessage composing(QString(), aliceBareJid);
    composing.setType(QXmppMessage::Chat);
    composing.setState(QXmppMessage::Composing);
    bob.client->sendPacket(composing);
    ASSERT_TRUE(waitUntil([&] { return typingLine() == QLatin1String("block"); }));

    window->onChannelActivated(lobbyJid);
    // With a limit of one page, loading the lobby pushes Bob's page out. Waiting for the release
    // makes sure that the return really builds it again.
    ASSERT_TRUE(waitUntil([&] { return view->isPageReleased(); }));
    window->onChannelActivated(bobBareJid);
    ASSERT_TRUE(waitUntil([&] { return view->isPageLoaded(); }));
    // Still typing as far as the conversation knows (it ends a state not repeated in 10 s).
    ASSERT_EQ(peerState, QXmppMessage::Composing);
    // Checked without a wait: no new typing message arrives, so the page must take the state from
    // the conversation while it loads.
    EXPECT_EQ(typingLine(), QStringLiteral("block"));
    EXPECT_TRUE(saveScreenshot(window, QStringLiteral("one_to_one_typing_after_rebuild")));
}

TEST_F(MainWindowSessionTest, WithOneToOneChatsOffAPersonGetsAnInformationBoxAndNoPage)
{
    // Bob's service has one-to-one chats switched off.
    delete window;
    alice.reset();
    auto bobsSession = signIn(QStringLiteral("bob"));
    ASSERT_TRUE(bobsSession);
    // Declared after the session, the window is destroyed before it when the test ends.
    ZinMainWindow bobsWindow(new FakeCallManager());
    bobsWindow.setServerConnection(bobsSession.get());
    QString title;
    QString text;
    // The box is modal and keeps onChannelActivated() from returning, so its closing is scheduled
    // beforehand. The timer fires inside the box's own event loop, notes its texts and accepts it,
    // which lets the call go on.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // If no box is open, the strings stay empty and the comparisons below fail, instead of a
        // null pointer being used.
        if (!box)
            return;
        title = box->windowTitle();
        text = box->text();
        box->accept();
    });
    bobsWindow.onChannelActivated(carolBareJid);
    EXPECT_EQ(title, QStringLiteral("One to one chats are not allowed"));
    EXPECT_EQ(text, QStringLiteral("Your administrator has turned off one to one chatting."));
    // The refusal must leave no trace: neither a page in the window nor an entry in the tab model.
    EXPECT_EQ(bobsWindow.conversationPage(carolBareJid), nullptr);
    EXPECT_FALSE(isOpen(*bobsSession, carolBareJid));
}

} // namespace
