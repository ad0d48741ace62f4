// The tab page base: slash commands passed on, the toolbar's search button and mention
// clicks reaching the window, and the splitter handle shared by newly shown tabs.
#include "tests/zindle/qtwidget/tabcontent/FakeTabHost.h"
#include "zindle/common/Utils.h"
#include "zindle/qtwidget/tabcontent/TabContent.h"
#include "zindle/qtwidget/tabcontent/ZinWebView.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A tab with a chat pane and one label beside it. The splitter so has a single movable handle,
// number 1, and sizes().at(0) is the width of the chat pane.
class PlainTab : public TabContent
{
public:
    PlainTab()
        : TabContent(QStringLiteral("room@conference.example.com"), QStringLiteral("www.example.com"))
    {
        addWidget(createChatPane());
        addWidget(new QLabel(QStringLiteral("side")));
    }
    QString tabId() const override { return QStringLiteral("rid-42"); }
    void onMessageNotification(const QString &, const QString &, bool) override {}
};

class TabContentTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Utils::initialize(); }

    // A tab inside the window double, shown at a fixed size.
    PlainTab *showTab()
    {
        // Adding the tab to the layout makes the host its parent, so the host deletes it and
        // callers must not.
        auto *tab = new PlainTab;
        host.layout()->addWidget(tab);
        tab->addToolbarButtons(&host);
        return tab;
    }

    void SetUp() override
    {
        // Given the host as its parent, the layout installs itself there. showTab() relies on this
        // when it calls host.layout().
        new QVBoxLayout(&host);
        // Wide enough for the chat pane to take the 700 pixels used below and still leave room for
        // the label.
        host.resize(1200, 500);
    }

    FakeTabHost host;
};

TEST_F(TabContentTest, SlashCommandsOfTheInputArePassedOn)
{
    PlainTab tab;
    QSignalSpy parts(&tab, &TabContent::partSlashCommand);
    // Collected by a lambda, which keeps the presence as its own type. A QSignalSpy would store it
    // in a QVariant and need the enum known to Qt's type system.
    QList<QPair<QXmppPresence::AvailableStatusType, QString>> statuses;
    QObject::connect(&tab, &TabContent::statusSlashCommand,
                     [&](QXmppPresence::AvailableStatusType presence, const QString &text) {
                         statuses.append({presence, text});
                     });

    emit tab.webView()->partSlashCommand(tab.jid());
    emit tab.webView()->statusSlashCommand(QXmppPresence::Away, QStringLiteral("lunch"));

    ASSERT_EQ(parts.count(), 1);
    EXPECT_EQ(parts.at(0).at(0).toString(), QStringLiteral("room@conference.example.com"));
    ASSERT_EQ(statuses.count(), 1);
    EXPECT_EQ(statuses.at(0).first, QXmppPresence::Away);
    EXPECT_EQ(statuses.at(0).second, QStringLiteral("lunch"));
}

TEST_F(TabContentTest, SearchButtonTriggersTheWindowsSearchAndMentionsOpenPeople)
{
    PlainTab *tab = showTab();
    EXPECT_EQ(tab->toolbar()->objectName(), QStringLiteral("tabToolbar"));
    auto *search = tab->toolbar()->findChild<QPushButton *>(QStringLiteral("search"));
    ASSERT_TRUE(search);
    // Copies of one QIcon share their cache key, so equal keys mean that the button shows the
    // action's own icon.
    EXPECT_EQ(search->icon().cacheKey(), host.searchAction()->icon().cacheKey());

    QSignalSpy triggered(host.searchAction(), &QAction::triggered);
    host.show();
    search->click();
    EXPECT_EQ(triggered.count(), 1);

    emit tab->webView()->mentionedNameClicked(QStringLiteral("ann"));
    EXPECT_EQ(host.mentionClicks, QStringList{QStringLiteral("ann")});
}

TEST_F(TabContentTest, NewlyShownTabsTakeTheLastHandlePosition)
{
    PlainTab *first = showTab();
    PlainTab *shownBefore = showTab();
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // Taken before the handle of the other tab moves, as the value that this tab has to keep.
    const int ownWidth = shownBefore->sizes().at(0);

    // Handle 1 lies between the two widgets, so moving it to 700 makes the chat pane 700 pixels
    // wide. This also stores the position shared with tabs shown later.
    first->moveSplitter(700, 1);
    EXPECT_EQ(first->sizes().at(0), 700);
    EXPECT_EQ(TabContent::sharedSplitterPosition(), 700);
    EXPECT_EQ(shownBefore->sizes().at(0), ownWidth);

    PlainTab *later = showTab();
    // Qt shows a widget added to the layout of a visible window through a queued call, so the
    // event loop has to turn once before the tab is visible and has its sizes.
    QTest::qWait(0);
    EXPECT_TRUE(later->isVisible());
    EXPECT_EQ(later->sizes().at(0), 700);

    // Hidden and shown again, a tab keeps what it has.
    shownBefore->hide();
    shownBefore->show();
    EXPECT_EQ(shownBefore->sizes().at(0), ownWidth);
}

} // namespace
