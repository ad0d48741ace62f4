// A tab's search popup: where it opens, that it is never doubled, what submits and what closes
// it, and the search page address made of the typed text.
#include "tests/zindle/qtwidget/tabcontent/FakeTabHost.h"
#include "tests/zindle/roomnrostermodels/FedClient.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/Utils.h"
#include "zindle/common/roomnrostermodels/AutoCompleteSortProxyModel.h"
#include "zindle/common/roomnrostermodels/ParticipantsModel.h"
#include "zindle/common/roomnrostermodels/RosterModel.h"
#include "zindle/qtwidget/tabcontent/ChatInput/NickCompleter.h"
#include "zindle/qtwidget/tabcontent/SearchPageUrl.h"
#include "zindle/qtwidget/tabcontent/SearchPopup.h"
#include "zindle/qtwidget/tabcontent/TabContent.h"
#include "zindle/qtwidget/tabcontent/TabSearch.h"
#include "zindle/qtwidget/tabcontent/ZinWebView.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The smallest concrete tab, with fixed values. The web host with its port and the id "uid-7" both
// turn up in the address that ReturnSubmitsTheTextAsTyped expects, so a change here has to be made
// there too.
class OneToOneTab : public TabContent
{
public:
    OneToOneTab()
        : TabContent(QStringLiteral("100_7@localhost"), QStringLiteral("www.example.com:8443"))
    {
        addWidget(createChatPane());
    }
    QString tabId() const override { return QStringLiteral("uid-7"); }
    void onMessageNotification(const QString &, const QString &, bool) override {}
};

// A room tab whose mention completer knows the names of a room fed to an unconnected client.
class RoomTab : public OneToOneTab
{
public:
    explicit RoomTab(QWidget *viewParent)
        : m_roster(m_fed.rosterManager(), m_fed.serviceRoster())
        , m_participants(&m_roster, ZinDiscoveryItem::Public)
        , m_completer(this, viewParent)
    {
        const QString room = QStringLiteral("r@conference.localhost");
        m_fed.pushRoster({{QStringLiteral("alice@localhost"), QStringLiteral("Alice Smith"), QStringLiteral("alice")},
                          {QStringLiteral("alan@localhost"), QStringLiteral("Alan Turing"), QStringLiteral("alan")}});
        m_participants.setRoom(m_fed.room(room));
        for (const char *nick : {"alice", "alan"}) {
            const QString name = QString::fromLatin1(nick);
            m_fed.receiveOccupant(room + QLatin1Char('/') + name, name + QStringLiteral("@localhost/x"),
                                  QXmppMucItem::ParticipantRole);
        }
        m_completer.setModel(AutoCompleteSortProxyModel::create(this, &m_roster));
        m_completer.setParticipants(&m_participants);
    }
    // The completer is held by value and so is const inside this method. The cast is legal because
    // the tab itself is created as a non-const object.
    NickCompleter *nickCompleter() const override { return const_cast<NickCompleter *>(&m_completer); }

private:
    // The order of these members matters: the roster is built from the client's managers and the
    // participants from the roster. Destruction runs the other way, so the completer goes before
    // the models it was given.
    FedClient m_fed;
    RosterModel m_roster;
    ParticipantsModel m_participants;
    NickCompleter m_completer;
};

class SearchPopupTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Utils::initialize(); }

    void SetUp() override
    {
        // Both widgets become children of the host through its layout and are deleted with it, so
        // the fixture needs no TearDown.
        auto *layout = new QVBoxLayout(&m_host);
        m_tab = new OneToOneTab;
        layout->addWidget(m_tab);
        m_elsewhere = new QLineEdit;
        layout->addWidget(m_elsewhere);
        m_search = new TabSearch(m_tab);
        m_host.resize(900, 500);
        m_host.show();
        m_host.activateWindow();
        // Qt reports focus only within the active window, so the focus checks below depend on this
        // wait. A fatal failure here also keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_host));
    }

    // Gives the open popup, or null if none appeared. It waits for the input to get the focus
    // because the tests type into popup->focusWidget().
    SearchPopup *openPopup()
    {
        m_search->openSearch();
        SearchPopup *popup = m_search->popup();
        if (popup)
            waitUntil([popup] { return popup->findChild<QWidget *>(QStringLiteral("adgInput"))->hasFocus(); });
        return popup;
    }

    FakeTabHost m_host;
    OneToOneTab *m_tab = nullptr;
    QLineEdit *m_elsewhere = nullptr;
    // openPopup goes through this object, so a test that swaps the tab must also make a new
    // TabSearch for it.
    TabSearch *m_search = nullptr;
};

TEST_F(SearchPopupTest, OpensOnceAtTheTopRightOfTheChatPage)
{
    SearchPopup *popup = openPopup();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->parentWidget(), &m_host);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->objectName(), QStringLiteral("searchPopupFrame"));
    const int scrollBar = m_tab->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The position is relative to the host. With a web view 880 wide, a popup 200 wide and a
    // scroll bar of 16, x is 880 - 200 - 16 - 8 = 656, which leaves the scroll bar uncovered.
    EXPECT_EQ(popup->pos(), QPoint(m_tab->webView()->width() - popup->sizeHint().width() - scrollBar - 8,
                                   m_tab->toolbar()->height()));
    auto *button = popup->findChild<QPushButton *>(QStringLiteral("adgButton"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QStringLiteral("Search"));
}

TEST_F(SearchPopupTest, SecondOpenRefocusesTheOpenPopup)
{
    SearchPopup *popup = openPopup();
    ASSERT_TRUE(popup);
    // Moves the focus off the input first; otherwise the last check would hold even if the second
    // open did nothing.
    QTest::keyClick(popup->focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(waitUntil([&] { return popup->findChild<QPushButton *>()->hasFocus(); }));
    EXPECT_EQ(openPopup(), popup);
    // Counts the host's children too, since a second popup could exist without TabSearch pointing
    // to it.
    EXPECT_EQ(m_host.findChildren<SearchPopup *>().size(), 1);
    EXPECT_TRUE(popup->findChild<QWidget *>(QStringLiteral("adgInput"))->hasFocus());
}

TEST_F(SearchPopupTest, ReturnSubmitsTheTextAsTyped)
{
    QSignalSpy views(m_search, &TabSearch::openSearchView);
    SearchPopup *popup = openPopup();
    ASSERT_TRUE(popup);
    // Each special character would change the query if sent raw: "+" reads as a blank, "&" starts
    // a new item, "#" starts the fragment and "%41" decodes to "A".
    const QString typed = QStringLiteral("a+b & c#d =e %41");
    QTest::keyClicks(popup->focusWidget(), typed);
    EXPECT_EQ(popup->text(), typed);
    QTest::keyClick(popup->focusWidget(), Qt::Key_Return);
    ASSERT_EQ(views.count(), 1);
    const QUrl url = views.first().first().toUrl();
    EXPECT_EQ(url, searchPageUrl(QStringLiteral("www.example.com:8443"), typed, QStringLiteral("uid-7")));
    EXPECT_TRUE(waitUntil([&] { return m_search->popup() == nullptr; }));
}

TEST_F(SearchPopupTest, TheButtonSubmitsAndTabbingToItKeepsThePopup)
{
    QSignalSpy views(m_search, &TabSearch::openSearchView);
    SearchPopup *popup = openPopup();
    ASSERT_TRUE(popup);
    QTest::keyClicks(popup->focusWidget(), QStringLiteral("two words"));
    QTest::keyClick(popup->focusWidget(), Qt::Key_Tab);
    // Lets the focus change be handled, so that a popup that closes whenever its input loses the
    // focus would be gone by the next line.
    QApplication::processEvents();
    ASSERT_TRUE(m_search->popup());
    QTest::mouseClick(popup->findChild<QPushButton *>(), Qt::LeftButton);
    ASSERT_EQ(views.count(), 1);
    EXPECT_EQ(QUrlQuery(views.first().first().toUrl()).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded),
              QStringLiteral("two words"));
}

TEST_F(SearchPopupTest, EscapeOrTheFocusGoingElsewhereClosesWithoutSearching)
{
    QSignalSpy views(m_search, &TabSearch::openSearchView);
    // The message input belongs to the same tab as the popup, so the last case shows that leaving
    // the popup is enough, even without leaving the tab.
    const struct {
        const char *name;
        std::function<void(SearchPopup *)> dismiss;
    } cases[] = {
        {"Escape", [](SearchPopup *popup) { QTest::keyClick(popup->focusWidget(), Qt::Key_Escape); }},
        {"focus elsewhere", [this](SearchPopup *) { m_elsewhere->setFocus(Qt::MouseFocusReason); }},
        {"the tab's message input", [this](SearchPopup *) { m_tab->focusInput(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SearchPopup *popup = openPopup();
        ASSERT_TRUE(popup);
        // Text is typed first so that a wrong submission would have something to send. The spy
        // outlives the loop, so its count of 0 covers all the cases.
        QTest::keyClicks(popup->focusWidget(), QStringLiteral("never searched"));
        c.dismiss(popup);
        EXPECT_TRUE(waitUntil([&] { return m_search->popup() == nullptr; }));
    }
    EXPECT_EQ(views.count(), 0);
}

TEST_F(SearchPopupTest, TheMentionListSitsUnderThePopupAndMayTakeTheFocus)
{
    // The host is handed over as the parent for the completer's list, the same widget the popup is
    // a child of.
    auto *roomTab = new RoomTab(&m_host);
    // The layout hands back the item that held the old tab.
    delete m_host.layout()->replaceWidget(m_tab, roomTab);
    // replaceWidget only takes the old tab out of the layout; it would stay a child of the host.
    delete m_tab;
    m_tab = roomTab;
    m_search = new TabSearch(roomTab);
    QApplication::processEvents();

    SearchPopup *popup = openPopup();
    ASSERT_TRUE(popup);
    // "al" begins both nicks in the room, so the completer has names to offer.
    QTest::keyClicks(popup->focusWidget(), QStringLiteral("@al"));
    QListView *list = roomTab->nickCompleter()->view();
    ASSERT_TRUE(list);
    const QRect placed(list->mapToGlobal(QPoint(0, 0)), list->size());
    // Compared in global coordinates, so the list and the popup need not share a parent. The list
    // starts one pixel below the popup: for a popup 40 high, at y 41 of its own coordinates.
    EXPECT_EQ(placed.topLeft(), popup->mapToGlobal(QPoint(0, popup->height() + 1)));
    EXPECT_EQ(placed.width(), popup->width());
    // The height is that of five lines, although only two names match: with a line height of 16 it
    // is 5 * 16 + 20 = 100.
    EXPECT_EQ(placed.height(), 5 * list->fontMetrics().height() + 20);

    list->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitUntil([&] { return list->hasFocus(); }));
    QApplication::processEvents();
    // Unlike the other line edit in the host, the list may take the focus without closing the
    // popup.
    EXPECT_TRUE(m_search->popup());

    // The list goes with the popup.
    QPointer<QListView> guardedList = list;
    popup->deleteLater();
    EXPECT_TRUE(waitUntil([&] { return !guardedList; }));
}

TEST(SearchPageUrlTest, KeepsEveryTypedCharacterOfTheText)
{
    const QString texts[] = {
        QStringLiteral("plain"), QStringLiteral("a+b"), QStringLiteral("fish & chips"), QStringLiteral("#tag"),
        QStringLiteral("x=1"), QStringLiteral("100%"), QStringLiteral("%41"), QStringLiteral("ü ß €"),
        QString(),
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        // Built without any widget, so this needs no fixture and no window.
        const QUrl url = searchPageUrl(QStringLiteral("www.example.com"), text, QStringLiteral("rid-42"));
        EXPECT_EQ(url.scheme(), QStringLiteral("https"));
        EXPECT_EQ(url.host(), QStringLiteral("www.example.com"));
        EXPECT_EQ(url.path(), QStringLiteral("/search"));
        EXPECT_FALSE(url.hasFragment());
        const QUrlQuery query(url);
        // The three items are q, t and minimal. A raw "&" would add one: "fish & chips" would give
        // four. The empty text must still leave its q item in place.
        EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 3);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), text);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("t")), QStringLiteral("rid-42"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("minimal")), QStringLiteral("1"));
        // A web server reads "+" as a blank: the encoded query holds none.
        EXPECT_FALSE(url.query(QUrl::FullyEncoded).contains(QLatin1Char('+')));
    }
}

} // namespace
