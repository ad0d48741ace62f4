// The room tab on the local chat service: topic, people list, shared files and links, the
// guest link, completion by privacy, notifications, archiving and a screenshot.
#include "tests/zindle/qtwidget/tabcontent/MenuChoice.h"
#include "tests/zindle/qtwidget/tabcontent/TabScreenshot.h"
#include "tests/zindle/qtwidget/tabcontent/TabSessions.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/roomnrostermodels/AutoCompleteSortProxyModel.h"
#include "zindle/common/roomnrostermodels/ParticipantsModel.h"
#include "zindle/common/roomnrostermodels/RosterModel.h"
#include "zindle/common/roomnrostermodels/TabModel.h"
#include "zindle/common/roomnrostermodels/UserRoles.h"
#include "zindle/common/Utils.h"
#include "zindle/qtwidget/tabcontent/ChatInput/NickCompleter.h"
#include "zindle/qtwidget/tabcontent/ChatView.h"
#include "zindle/qtwidget/tabcontent/ChatWebView.h"
#include "zindle/qtwidget/tabcontent/ElideLabel.h"
#include "zindle/qtwidget/tabcontent/RecentChatPages.h"
#include "zindle/qtwidget/tabcontent/RosterListView.h"
#include "zindle/qtwidget/tabcontent/Sidebar.h"
#include "zindle/qtwidget/tabcontent/TopicWidget.h"
#include "zindle/qtwidget/tabcontent/ZinTabBar.h"
#include "zindle/qtwidget/tabcontent/ZinWebView.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QWebFrame>
#include <QWebPage>
#include <QWheelEvent>

namespace {

// Sidebar queries a session sends, by kind: the first page or newer items, and older pages.
struct SidebarQueries {
    // Sorts each sent stanza by the query namespace found in its XML. One with a before= attribute
    // counts as a request for an older page, any other as one for the latest items. Both tables
    // are keyed by sidebar type, and value() gives 0 for a type not asked for yet.
    explicit SidebarQueries(ServerConnection &session)
    {
        QObject::connect(&session, &ServerConnection::packetSent, &session, [this](const QXmppStanza &stanza) {
            const QString xml = serialized(stanza);
            for (auto type : {SidebarModel::FileSidebar, SidebarModel::LinkSidebar}) {
                if (xml.contains(SidebarModel::queryNamespace(type)))
                    (xml.contains(QStringLiteral("before=")) ? older : latest)[type] += 1;
            }
        });
    }
    QHash<int, int> latest;
    QHash<int, int> older;
};

class RoomTabTest : public TabSessions
{
protected:
    // Builds the tab inside the window that showTab supplies; the lambda's assignment both hands
    // the widget over and keeps it for the return value. Gives null when the tab could not be
    // shown, so callers assert on the result.
    ChatView *openTab(ServerConnection &session, ChatRoom *room)
    {
        ChatView *tab = nullptr;
        const bool shown = showTab([&](QWidget *window) { return tab = new ChatView(room, &session, window); });
        return shown ? tab : nullptr;
    }

    // Searches the top-level rows for an exact match of the JID. Returns -1 when there is none, so
    // a test waits for a result of at least 0 before using the row.
    static int rowOf(QAbstractItemModel *model, const QString &jid)
    {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data(UserJidRole).toString() == jid)
                return row;
        }
        return -1;
    }

};

TEST_F(RoomTabTest, TopicIsShownEditedAndSeenChangedByTheOtherClient)
{
    ChatRoom *room = createRoom(QStringLiteral("Topics"));
    ASSERT_TRUE(room);
    ChatView *tab = openTab(*alice, room);
    ASSERT_TRUE(tab);
    TopicWidget *topic = tab->topicWidget();
    // The topic given at creation may arrive after the tab has opened, hence a wait and not a
    // plain comparison.
    EXPECT_TRUE(waitUntil([&] { return topic->label()->text() == QStringLiteral("made by a test"); }))
        << topic->label()->text().toStdString();
    ChatRoom *bobsRoom = joinAndWait(*bob, room->jid());
    ASSERT_TRUE(bobsRoom);
    // Set up once Bob is in the room and before Alice edits, so that it can count her changes.
    QSignalSpy bobSees(bobsRoom, &ChatRoom::topicChanged);

    // Escape drops the edit: nothing reaches Bob.
    tab->editTopic();
    topic->editor()->setText(QStringLiteral("never sent"));
    QTest::keyClick(topic->editor(), Qt::Key_Escape);
    // The editor is removed with a deferred delete. Sending those events by hand carries it out
    // now, so the next line can expect a null editor.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(topic->editor());

    QTest::mouseDClick(topic, Qt::LeftButton);
    ASSERT_TRUE(topic->editor());
    // The new editor starts from the current topic, so nothing of the text dropped with Escape has
    // been kept.
    EXPECT_EQ(topic->editor()->text(), QStringLiteral("made by a test"));
    topic->editor()->setText(QStringLiteral("Ship it & <celebrate>"));
    QTest::keyClick(topic->editor(), Qt::Key_Return);
    // The topic is handled as escaped HTML: & becomes &amp; and the angle brackets become &lt; and
    // &gt;. Alice's label has this form right after Return, without waiting, and Bob's signal
    // carries the same text.
    const QString shown = QStringLiteral("Ship it &amp; &lt;celebrate&gt;");
    EXPECT_EQ(topic->label()->text(), shown);
    ASSERT_TRUE(waitUntil([&] { return !bobSees.isEmpty(); }));
    EXPECT_EQ(bobSees.last().at(0).toString(), shown);
    // A single change in all: the edit dropped with Escape did not reach Bob, and the accepted one
    // was announced once.
    EXPECT_EQ(bobSees.count(), 1);
}

TEST_F(RoomTabTest, PeopleListOpensChatsAndCallsAParticipantOneToOne)
{
    ChatRoom *room = createRoom(QStringLiteral("People"));
    ASSERT_TRUE(room);
    ChatView *tab = openTab(*alice, room);
    ASSERT_TRUE(tab);
    ASSERT_TRUE(joinAndWait(*bob, room->jid()));
    RosterListView *people = tab->peopleList();
    ASSERT_TRUE(people);
    EXPECT_EQ(people->objectName(), QStringLiteral("ChatParticipantsView"));
    EXPECT_EQ(tab->sidebar()->stack()->currentWidget(), people);
    // Both rows must exist first, because the results of rowOf go straight into the menu helper
    // below.
    ASSERT_TRUE(waitUntil([&] { return rowOf(people->model(), bobJid) >= 0 && rowOf(people->model(), aliceJid) >= 0; }));

    // Two separate signals: a call from the people list names a participant, while the room's
    // video button names the room. Each spy is also checked for not counting the other kind.
    QSignalSpy participantCalls(tab, &ChatView::participantCallRequested);
    QSignalSpy roomCalls(tab, &TabContent::callRequested);
    QSignalSpy chats(tab, &ChatView::oneToOneInitiated);
    // Alice made the room: she may remove Bob, but neither call nor remove herself.
    EXPECT_EQ(chooseFromMenu(*people, rowOf(people->model(), aliceJid), QString()),
              QStringList{QStringLiteral("Open Conversation")});
    EXPECT_EQ(chooseFromMenu(*people, rowOf(people->model(), bobJid), QStringLiteral("Call")),
              (QStringList{QStringLiteral("Open Conversation"), QStringLiteral("Call"), QStringLiteral("Remove User")}));
    ASSERT_EQ(participantCalls.count(), 1);
    EXPECT_EQ(participantCalls.at(0).at(0).toString(), bobJid);
    EXPECT_EQ(participantCalls.at(0).at(1).value<CallNotificationWindow::Result>(), CallNotificationWindow::AcceptVideo);
    EXPECT_EQ(roomCalls.count(), 0);

    chooseFromMenu(*people, rowOf(people->model(), bobJid), QStringLiteral("Open Conversation"));
    EXPECT_EQ(chats.count(), 1);
    EXPECT_EQ(chats.at(0).at(0).toString(), bobJid);

    // The room's own video button asks for the group video of the room.
    ASSERT_TRUE(tab->joinVideoButton());
    tab->joinVideoButton()->click();
    ASSERT_EQ(roomCalls.count(), 1);
    EXPECT_EQ(roomCalls.at(0).at(0).toString(), room->jid());
    EXPECT_EQ(participantCalls.count(), 1);
}

TEST_F(RoomTabTest, FilesAndLinksFetchOnFirstSwitchAndPageBackAtTheBottom)
{
    ChatRoom *room = createRoom(QStringLiteral("Links"));
    ASSERT_TRUE(room);
    ChatRoom *bobsRoom = joinAndWait(*bob, room->jid());
    ASSERT_TRUE(bobsRoom);
    // One message with two links, sent before the tab is opened, so that the first fetch of links
    // has something to return.
    bobsRoom->sendMessage(QStringLiteral("see https://example.com/one and https://example.com/two"));
    ChatView *tab = openTab(*alice, room);
    ASSERT_TRUE(tab);
    // The unread mark shows that Bob's message has reached Alice, so the links exist before any
    // query is counted. The bridge shows that the chat page is up.
    ASSERT_TRUE(waitUntil([&] { return tab->webView()->bridge() && room->hasUnreadMessage(); }));
    SidebarQueries queries(*alice);
    // Lets queued work run first, so that a query sent merely by opening the tab would be counted
    // before the checks for zero.
    QCoreApplication::processEvents();
    EXPECT_EQ(queries.latest.value(SidebarModel::LinkSidebar), 0);
    EXPECT_EQ(queries.latest.value(SidebarModel::FileSidebar), 0);

    ZinTabBar *bar = tab->sidebar()->tabBar();
    EXPECT_EQ(bar->button(0)->text(), QStringLiteral("People"));
    EXPECT_EQ(bar->button(1)->text(), QStringLiteral("Files"));
    bar->button(1)->click();
    // Compared without a wait: the query is sent during the click itself.
    EXPECT_EQ(queries.latest.value(SidebarModel::FileSidebar), 1);
    bar->button(2)->click();
    EXPECT_EQ(bar->button(2)->text(), QStringLiteral("Links"));
    EXPECT_EQ(queries.latest.value(SidebarModel::LinkSidebar), 1);
    auto *links = qobject_cast<QListView *>(tab->sidebar()->stack()->widget(Sidebar::LinksPage));
    ASSERT_TRUE(links);
    ASSERT_TRUE(waitUntil([&] { return links->model()->rowCount() == 2; }));
    // The newest link comes first: the message names /one and then /two, and /two is in row 0.
    EXPECT_EQ(links->model()->index(0, 0).data(SidebarModel::ItemNameRole).toString(),
              QStringLiteral("https://example.com/two"));

    // The short list is at its bottom: a wheel turn asks for older links.
    QScrollBar *scrollBar = links->verticalScrollBar();
    ASSERT_EQ(scrollBar->sliderPosition(), scrollBar->maximum());
    const QPoint at = links->viewport()->rect().center();
    // One notch downwards, as an angle delta of -120. It goes to the viewport because a scroll
    // area receives its wheel events there.
    QWheelEvent wheel(at, links->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(links->viewport(), &wheel);
    EXPECT_EQ(queries.older.value(SidebarModel::LinkSidebar), 1);
    EXPECT_EQ(queries.older.value(SidebarModel::FileSidebar), 0);

    // New content in the room refreshes the page shown.
    emit room->refreshSidebar();
    // The links page is the one shown, so its count goes from 1 to 2 while the files page stays at
    // 1.
    EXPECT_EQ(queries.latest.value(SidebarModel::LinkSidebar), 2);
    EXPECT_EQ(queries.latest.value(SidebarModel::FileSidebar), 1);
}

TEST_F(RoomTabTest, GuestNoticeFollowsGuestAccessAndShowsOnlyAnEscapedWebAddress)
{
    ChatRoom *room = createRoom(QStringLiteral("Guests"));
    ASSERT_TRUE(room);
    ChatView *tab = openTab(*alice, room);
    ASSERT_TRUE(tab);
    QCheckBox *guestAccess = tab->guestAccessCheckBox();
    ASSERT_TRUE(guestAccess);
    EXPECT_TRUE(guestAccess->isEnabled());
    EXPECT_FALSE(tab->guestUrlNotice());
    EXPECT_EQ(guestAccess->text(), QStringLiteral("Guest access is off"));

    guestAccess->click();
    ASSERT_TRUE(waitUntil([&] { return tab->guestUrlNotice(); }));
    // Read only after the notice has appeared, since the room learns its address from the server's
    // answer to the click.
    const QString guestUrl = room->guestUrl();
    EXPECT_TRUE(guestUrl.startsWith(QStringLiteral("https://www.localhost/guest/"))) << guestUrl.toStdString();
    EXPECT_EQ(tab->guestUrlNotice()->objectName(), QStringLiteral("GuestUrlNotice"));
    EXPECT_EQ(tab->guestUrlNotice()->text(),
              QStringLiteral("<div align='center'>Anyone can access this room at<br /><a href='%1'>%1</a></div>").arg(guestUrl));
    EXPECT_TRUE(guestAccess->isChecked());
    EXPECT_EQ(guestAccess->text(), QStringLiteral("Guest access is on"));

    guestAccess->click();
    // A QPointer becomes null when its object is deleted, so the wait follows the label itself and
    // not just what the tab returns.
    QPointer<QLabel> notice = tab->guestUrlNotice();
    ASSERT_TRUE(waitUntil([&] { return !notice; }));
    EXPECT_FALSE(tab->guestUrlNotice());
    EXPECT_FALSE(guestAccess->isChecked());

    // Has the server announce an address to the room. Here the escaping serves the XML attribute,
    // and parsing undoes it, so the client receives the address as written. Passing both values in
    // one arg call keeps a percent sign in the address from being taken for a marker.
    auto announce = [&](const QString &url) {
        return control(*alice, QStringLiteral("<room-message room='%1' kind='guest-url' url=\"%2\"/>")
                                   .arg(room->jid(), url.toHtmlEscaped()));
    };
    // A link with characters that would end the attribute stays one escaped address.
    ASSERT_TRUE(announce(QStringLiteral("https://www.localhost/g?a=1&b='x'onclick='y'")));
    ASSERT_TRUE(waitUntil([&] { return tab->guestUrlNotice(); }));
    // The notice puts the address between single quotes, and toHtmlEscaped leaves those alone, so
    // &#39; is needed besides &amp;. Unescaped, the quote before x would end the href and onclick
    // would become an attribute of its own.
    const QString escaped = QStringLiteral("https://www.localhost/g?a=1&amp;b=&#39;x&#39;onclick=&#39;y&#39;");
    EXPECT_EQ(tab->guestUrlNotice()->text(),
              QStringLiteral("<div align='center'>Anyone can access this room at<br /><a href='%1'>%1</a></div>").arg(escaped));

    // Anything but a web address shows no link at all.
    notice = tab->guestUrlNotice();
    ASSERT_TRUE(announce(QStringLiteral("javascript:alert(1)")));
    ASSERT_TRUE(waitUntil([&] { return !notice; }));
    // The box was last clicked off, so the announcements alone have checked it again. Guest access
    // still counts as on when the address is one that is not shown.
    EXPECT_TRUE(guestAccess->isChecked());
}

// Reads the model beneath the proxy, so the result does not depend on what the proxy filters or
// sorts. A null model gives an empty set, and rows without a JID are dropped.
QSet<QString> completionJids(AutoCompleteSortProxyModel *model)
{
    QSet<QString> jids;
    QAbstractItemModel *people = model ? model->sourceModel() : nullptr;
    for (int row = 0; people && row < people->rowCount(); ++row)
        jids.insert(people->index(row, 0).data(UserJidRole).toString());
    jids.remove(QString());
    return jids;
}

TEST_F(RoomTabTest, PrivateRoomsCompleteOnlyTheirMembers)
{
    // Carol joins neither room. She may be offered in the public one, where completion reaches
    // beyond the members, but not in the private one.
    const struct {
        ZinDiscoveryItem::Privacy privacy;
        bool offersCarol;
    } rooms[] = {{ZinDiscoveryItem::Private, false}, {ZinDiscoveryItem::Public, true}};
    for (const auto &kind : rooms) {
        ChatRoom *room = createRoom(QStringLiteral("Completion"), kind.privacy);
        ASSERT_TRUE(room);
        ChatView *tab = openTab(*alice, room);
        ASSERT_TRUE(tab);
        ASSERT_TRUE(joinAndWait(*bob, room->jid()));
        // Bob's own join may finish before Alice's client hears of it. Her participant list must
        // hold him before the completers are read.
        ASSERT_TRUE(waitUntil([&] { return room->participants()->containsBareJid(bobJid); }));
        // The chat page and the tab have a completer each, and both have to follow the room's
        // privacy.
        for (NickCompleter *completer : {tab->webView()->nickCompleter(), tab->nickCompleter()}) {
            ASSERT_TRUE(completer && completer->model());
            const QSet<QString> offered = completionJids(completer->model());
            EXPECT_TRUE(offered.contains(bobJid)) << kind.privacy;
            EXPECT_EQ(offered.contains(carolJid), kind.offersCarol) << kind.privacy;
        }
    }
}

TEST_F(RoomTabTest, NotificationTitleNamesSenderAndRoomAndArchivingSwapsThePeopleList)
{
    ChatRoom *room = createRoom(QStringLiteral("Notify"));
    ASSERT_TRUE(room);
    ChatView *tab = openTab(*alice, room);
    ASSERT_TRUE(tab);
    ChatRoom *bobsRoom = joinAndWait(*bob, room->jid());
    ASSERT_TRUE(bobsRoom);
    // Connected before Bob writes, so the message cannot arrive unseen.
    QSignalSpy received(tab, &ChatView::messageReceived);
    bobsRoom->sendMessage(QStringLiteral("ping from bob"));
    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
    const QString title = received.at(0).at(0).toString();
    // The title is the sender's display name, a dash and the room name; the message text travels
    // as the second argument.
    EXPECT_EQ(title, QStringLiteral("Bob Baker - ") + room->name());
    EXPECT_EQ(received.at(0).at(1).toString(), QStringLiteral("ping from bob"));
    EXPECT_EQ(tab->roomOsdTag(), room->sequenceNumber());

    // The swap takes place within the call, so the checks below need no wait: the label replaces
    // the list, and unarchiving puts a list back.
    tab->setRoomArchived(true);
    ASSERT_TRUE(tab->sidebar()->archivedLabel());
    EXPECT_EQ(tab->sidebar()->archivedLabel()->text(), QStringLiteral("Room is archived."));
    EXPECT_FALSE(tab->peopleList());
    tab->setRoomArchived(false);
    EXPECT_FALSE(tab->sidebar()->archivedLabel());
    ASSERT_TRUE(tab->peopleList());
    // The list is looked up again rather than kept from before, and it must show the room's own
    // participants model, not a copy.
    EXPECT_EQ(tab->peopleList()->model(), room->participants());
}

TEST_F(RoomTabTest, ScreenshotOfARoomTab)
{
    ChatRoom *room = createRoom(QStringLiteral("Screenshot"));
    ASSERT_TRUE(room);
    ChatRoom *bobsRoom = joinAndWait(*bob, room->jid());
    ASSERT_TRUE(bobsRoom);
    ChatView *tab = openTab(*alice, room);
    ASSERT_TRUE(tab);
    room->sendMessage(QStringLiteral("Hello from Alice"));
    bobsRoom->sendMessage(QStringLiteral("Hi Alice, the notes are at https://example.com/notes"));
    // Both messages must be in the rendered text before the picture is taken. Arrival in the
    // client alone would not mean that the page has drawn them.
    ASSERT_TRUE(waitUntil([&] {
        const QString text = tab->webView()->webView()->page()->mainFrame()->toPlainText();
        return text.contains(QStringLiteral("Hello from Alice")) && text.contains(QStringLiteral("the notes are at"));
    }));
    RosterListView *people = tab->peopleList();
    // Two rows stand for Alice and Bob; with fewer the picture and the name check below would come
    // too early.
    ASSERT_TRUE(waitUntil([&] { return people->model()->rowCount() == 2; }));

    EXPECT_EQ(tab->topicWidget()->label()->text(), QStringLiteral("made by a test"));
    QStringList names;
    for (int row = 0; row < people->model()->rowCount(); ++row)
        names << people->model()->index(row, 0).data(Qt::DisplayRole).toString();
    EXPECT_TRUE(names.contains(QStringLiteral("Bob Baker"))) << names.join(',').toStdString();
    EXPECT_EQ(tab->sidebar()->tabBar()->button(0)->text(), QStringLiteral("People"));
    ASSERT_TRUE(saveScreenshot(tab->window(), QStringLiteral("room_tab")));
}

// A room whose page was dropped while the user looked at another room: what Bob writes
// meanwhile still marks the room unread, and shows after the earlier messages when the user
// comes back.
TEST_F(RoomTabTest, MessagesToARoomWhosePageWasDroppedMarkItUnreadAndShowOnReturn)
{
    // The limit belongs to a shared instance. The destructor restores it even when a failed
    // assertion leaves the test early, so later tests get the default again.
    struct OnePageKept {
        OnePageKept() { RecentChatPages::instance().setLimit(1); }
        ~OnePageKept() { RecentChatPages::instance().setLimit(RecentChatPages::defaultLimit); }
    } onePageKept;
    ChatRoom *room = createRoom(QStringLiteral("Dropped"));
    ChatRoom *other = createRoom(QStringLiteral("Elsewhere"));
    ASSERT_TRUE(room && other);
    ChatRoom *bobsRoom = joinAndWait(*bob, room->jid());
    ASSERT_TRUE(bobsRoom);
    ChatView *tab = openTab(*alice, room);
    ASSERT_TRUE(tab);
    // Looks up the page and frame on each call, because the page is dropped and built again during
    // the test and a kept pointer would go stale.
    const auto pageText = [tab] { return tab->webView()->webView()->page()->mainFrame()->toPlainText(); };
    bobsRoom->sendMessage(QStringLiteral("first from Bob"));
    ASSERT_TRUE(waitUntil([&] { return pageText().contains(QStringLiteral("first from Bob")); }));

    // With one page allowed, hiding this tab and showing the other room makes this page the one to
    // drop. The test goes on only once it has really been released.
    tab->window()->hide();
    alice->tabModel()->setCurrentConversation(other->jid());
    ASSERT_TRUE(openTab(*alice, other));
    ASSERT_TRUE(waitUntil([tab] { return tab->webView()->isPageReleased(); }));
    // Cleared so that the mark seen below can only come from Bob's second message and not from his
    // first.
    room->setHasUnreadMessage(false);
    bobsRoom->sendMessage(QStringLiteral("second from Bob"));
    ASSERT_TRUE(waitUntil([room] { return room->hasUnreadMessage(); }));
    // Receiving the message has marked the room without building the page again; that is left
    // until the tab is shown.
    EXPECT_TRUE(tab->webView()->isPageReleased());

    tab->window()->show();
    ASSERT_TRUE(waitUntil([&] { return pageText().contains(QStringLiteral("second from Bob")); }));
    const QString text = pageText();
    // The returned page holds both messages in the order they were written, although the second
    // came while there was no page to append it to.
    EXPECT_LT(text.indexOf(QStringLiteral("first from Bob")), text.indexOf(QStringLiteral("second from Bob")));
    // Restoring the page must not add the earlier message a second time.
    EXPECT_EQ(text.count(QStringLiteral("first from Bob")), 1);
}

} // namespace
