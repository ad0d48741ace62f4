// The side tab list of a real main window over the open-conversation list of a session that is
// not signed in: cycling, closing, dragging tabs to another place and the column's width handle.
#include "tests/zindle/qtwidget/QuickItems.h"
#include "tests/zindle/support/MessageLog.h"
#include "tests/zindle/support/SessionFixture.h"
#include "zindle/common/conversations/ChatRoom.h"
#include "zindle/common/roomnrostermodels/TabModel.h"
#include "zindle/qtwidget/QuickWindowContainer.h"
#include "zindle/qtwidget/ZinMainWindow.h"

#include <QApplication>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each test starts with four rows: the lobby in row 0, then the rooms a, b and c in rows 1 to 3.
class SideTabListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without this, closing the last window during a test would make the whole test program
        // quit.
        QApplication::setQuitOnLastWindowClosed(false);
        for (const char *node : {"a", "b", "c"}) {
            auto *room = new ChatRoom(QStringLiteral("%1@conference.localhost").arg(QLatin1String(node)),
                                      ZinDiscoveryItem::Public, session.get());
            room->setName(QString::fromLatin1(node));
            session->tabModel()->addConversation(room);
        }
        window.setServerConnection(session.get());
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto *container = window.findChild<QuickWindowContainer *>(QStringLiteral("sideTabs"));
        ASSERT_TRUE(container && container->window() && container->rootItem());
        scene = container->window();
        root = container->rootItem();
        // These rows have no pages and a session that never signed in: the window would take a
        // selected room for a person and open a conversation with it.
        QObject::disconnect(root, nullptr, &window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(scene));
        list = root->findChild<QQuickItem *>(QStringLiteral("tabList"));
        ASSERT_TRUE(list);
        // Three rooms were added and the model brings the lobby itself, hence four. The wait gives
        // the view time to take up the rows.
        ASSERT_TRUE(QTest::qWaitFor([this] { return list->property("count").toInt() == 4; }));
    }
    void TearDown() override { QApplication::setQuitOnLastWindowClosed(true); }

    // Reads the model and not the view, so it shows whether a move was really carried out; where
    // the tabs are drawn is checked through their y.
    QStringList order() const
    {
        QStringList names;
        for (int row = 0; row < session->tabModel()->rowCount(); ++row)
            names << session->tabModel()->index(row).data(TabModel::NameRole).toString();
        return names;
    }
    int itemHeight() const { return root->property("itemHeight").toInt(); }
    int current() const { return list->property("currentIndex").toInt(); }
    // With rows 40 high, row 2 gives y = 2 * 40 + 20 = 100. This holds while the list starts at
    // the top of the window and is not scrolled.
    QPoint rowPoint(int row, int dy = 0) const { return QPoint(40, row * itemHeight() + itemHeight() / 2 + dy); }
    // Presses on the row's text, moves in small steps by dy and releases there.
    void drag(int row, int dy)
    {
        const QPoint start = rowPoint(row);
        QTest::mousePress(scene, Qt::LeftButton, Qt::NoModifier, start);
        const int step = dy < 0 ? -4 : 4;
        // A dy that is no multiple of 4 ends short of the target and the release covers the rest:
        // for 22 the moves stop at 20 and the button is released at 22.
        for (int moved = step; std::abs(moved) <= std::abs(dy); moved += step)
            QTest::mouseMove(scene, start + QPoint(0, moved));
        QTest::mouseRelease(scene, Qt::LeftButton, Qt::NoModifier, start + QPoint(0, dy));
    }
    // Gives null for an unknown jid. The lobby's jid is plain "lobby", without a domain.
    QQuickItem *tab(const QString &jid) const { return findItem(root, QStringLiteral("tab:") + jid); }

    // The order of these members matters: they are destroyed in reverse, so the window goes before
    // the session it shows, and the session before its environment.
    SessionEnvironment environment;
    std::unique_ptr<ServerConnection> session = SessionEnvironment::makeSession();
    ZinMainWindow window;
    QQuickWindow *scene = nullptr;
    QQuickItem *root = nullptr;
    QQuickItem *list = nullptr;
};

TEST_F(SideTabListTest, PreviousAndNextWrapAround)
{
    // The signal is declared in QML and has no C++ member to point to, so it is named by its
    // signature.
    QSignalSpy selected(root, SIGNAL(conversationSelected(QString)));
    emit window.setCurrentRoom(0);
    emit window.previousSidebarItem();
    // One step back from row 0 wraps to the last row, 3; the two steps forward then give 0 and 1.
    EXPECT_EQ(current(), 3);
    emit window.nextSidebarItem();
    EXPECT_EQ(current(), 0);
    emit window.nextSidebarItem();
    EXPECT_EQ(current(), 1);
    // Only the last two selections are compared, so it does not matter whether setting the current
    // room at the start reported one too.
    ASSERT_GE(selected.count(), 3);
    EXPECT_EQ(selected.last().at(0).toString(), QStringLiteral("a@conference.localhost"));
    EXPECT_EQ(selected.at(selected.count() - 2).at(0).toString(), QStringLiteral("lobby"));
}

TEST_F(SideTabListTest, TheLobbyRowCannotBeDraggedClosedOrDroppedOn)
{
    QSignalSpy closed(root, SIGNAL(conversationClosed(QString)));
    QQuickItem *lobby = tab(QStringLiteral("lobby"));
    ASSERT_TRUE(lobby);
    EXPECT_FALSE(findItem(lobby, QStringLiteral("closeArea"))->isVisible());
    EXPECT_TRUE(findItem(tab(QStringLiteral("b@conference.localhost")), QStringLiteral("closeArea"))->isVisible());
    // A middle click closes a room's tab, as the end of this test shows, but must do nothing on
    // the lobby.
    QTest::mouseClick(scene, Qt::MiddleButton, Qt::NoModifier, rowPoint(0));
    EXPECT_EQ(closed.count(), 0);

    drag(0, 2 * itemHeight());
    EXPECT_EQ(order(), QStringLiteral("Lobby,a,b,c").split(QLatin1Char(',')));
    // The order comes from the model; this adds that the lobby's item is back in its place as
    // well.
    EXPECT_EQ(lobby->y(), 0);

    // Dropped above the first room, a tab lands on row 1, never before the lobby.
    drag(3, -3 * itemHeight());
    // The drag went from the middle of row 3 to the middle of row 0, that is from 3.5 to 0.5 row
    // heights, and yet c stops at row 1.
    EXPECT_EQ(order(), QStringLiteral("Lobby,c,a,b").split(QLatin1Char(',')));

    // The tabs follow the model's order.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tab(QStringLiteral("a@conference.localhost"))->y() == 2 * itemHeight(); }));
    EXPECT_EQ(tab(QStringLiteral("c@conference.localhost"))->y(), itemHeight());

    // Row 2 now holds a, since c was moved in front of it.
    QTest::mouseClick(scene, Qt::MiddleButton, Qt::NoModifier, rowPoint(2));
    ASSERT_GE(closed.count(), 1);
    EXPECT_EQ(closed.first().at(0).toString(), QStringLiteral("a@conference.localhost"));
}

TEST_F(SideTabListTest, DroppedBelowTheLastRowATabGoesLast)
{
    // The release point is 1.5 + 3 = 4.5 row heights plus 20 pixels down, past the end of the four
    // rows.
    drag(1, 3 * itemHeight() + 20);
    EXPECT_EQ(order(), QStringLiteral("Lobby,b,c,a").split(QLatin1Char(',')));
}

TEST_F(SideTabListTest, ARefusedMoveSnapsTheTabBack)
{
    MessageLog log;
    QQuickItem *b = tab(QStringLiteral("b@conference.localhost"));
    ASSERT_TRUE(b);
    const qreal y = b->y();
    // Still over its own row: the model refuses to move a row onto itself.
    drag(2, 24);
    // The message proves that the drag reached the model; an unchanged order alone would also
    // result from a drag that never began.
    EXPECT_TRUE(log.contains(QtDebugMsg, QStringLiteral("move aborted, not allowed")));
    EXPECT_EQ(order(), QStringLiteral("Lobby,a,b,c").split(QLatin1Char(',')));
    EXPECT_EQ(b->y(), y);
    EXPECT_FALSE(findItem(root, QStringLiteral("dropIndicator"))->isVisible());
}

TEST_F(SideTabListTest, TheWidthHandleResizesTheColumnOnReleaseForSmallDrags)
{
    const int before = window.sideTabWidth();
    // Four pixels inside the right edge of the column, where the handle takes the press.
    const QPoint handle(root->width() - 4, 200);
    QTest::mousePress(scene, Qt::LeftButton, Qt::NoModifier, handle);
    EXPECT_EQ(window.cursorShape(), Qt::SplitHCursor);
    QTest::mouseMove(scene, handle + QPoint(4, 0));
    QTest::mouseMove(scene, handle + QPoint(8, 0));
    // Moving by 8 pixels leaves the width alone; the release then applies the whole distance at
    // once.
    EXPECT_EQ(window.sideTabWidth(), before);
    QTest::mouseRelease(scene, Qt::LeftButton, Qt::NoModifier, handle + QPoint(8, 0));
    EXPECT_EQ(window.sideTabWidth(), before + 8);
    EXPECT_EQ(window.cursorShape(), Qt::ArrowCursor);
}

} // namespace
