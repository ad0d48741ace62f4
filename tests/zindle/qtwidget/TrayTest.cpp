/*
 * Checks how the tray icon, its menu and the main window act on one another where a notification
 * area exists. The fixture builds a new window for each test and hands it a session, and the tests
 * drive it by emitting the session's and the tray icon's own signals, sending keys, or triggering
 * menu entries. The icon on display is identified by comparing image cache keys with the shared
 * icons in Utils. Quitting on the last closed window is an application-wide setting, so it is set
 * to true both before and after each test.
 */
#include "zindle/qtwidget/SystemTray.h"

#include "tests/zindle/qtwidget/FakeCallManager.h"
#include "tests/zindle/qtwidget/QuitRequest.h"
#include "tests/zindle/qtwidget/UserClose.h"
#include "tests/zindle/support/SessionFixture.h"
#include "zindle/common/Utils.h"
#include "zindle/qtwidget/ZinMainWindow.h"

#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace {

enum class Shown { Normal, Attention, Disconnected };

// A signed-out window given a session (not connected): that creates the tray icon.
class TrayTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Utils::initIcons(); }

    void SetUp() override
    {
        ASSERT_FALSE(Utils::appIcon().isNull());
        // Starting from true means that a false seen later was set while the window and its tray
        // were being built.
        QApplication::setQuitOnLastWindowClosed(true);
        m_window = new ZinMainWindow(new FakeCallManager());
        m_window->setServerConnection(m_session.get());
        ASSERT_NE(m_window->sysTray(), nullptr);
    }

    void TearDown() override
    {
        // The pointer is guarded: in the quit test the window is already gone by now, and deleting
        // null does nothing.
        delete m_window;
        QApplication::setQuitOnLastWindowClosed(true);
    }

    // Copies of one QIcon share a cache key, while an icon loaded separately from the same picture
    // gets another, so the tray must use the very icons Utils holds. An unknown key fails the test
    // and is still reported as Normal.
    Shown shown() const
    {
        const qint64 key = m_window->sysTray()->trayIcon()->icon().cacheKey();
        if (key == Utils::attentionIcon().cacheKey())
            return Shown::Attention;
        if (key == Utils::disconnectedIcon().cacheKey())
            return Shown::Disconnected;
        EXPECT_EQ(key, Utils::appIcon().cacheKey());
        return Shown::Normal;
    }

    SessionEnvironment m_environment;
    // Declared after the environment, so the session is destroyed before it; TearDown has deleted
    // the window by then.
    std::unique_ptr<ServerConnection> m_session = SessionEnvironment::makeSession();
    QPointer<ZinMainWindow> m_window;
};

TEST_F(TrayTest, DisconnectedWinsAndUnsettingItShowsTheNormalIcon)
{
    SystemTray *tray = m_window->sysTray();
    EXPECT_TRUE(tray->trayIcon()->isVisible());
    EXPECT_TRUE(tray->trayIcon()->isSystemTrayAvailable());
    EXPECT_EQ(shown(), Shown::Normal);
    // The steps build on one another: each starts from the state the one before left, so their
    // order matters. Attention asked for while disconnected is not kept, which is why "connection
    // back" expects Normal although activateIcon() ran just before it.
    const struct {
        const char *step;
        std::function<void()> apply;
        Shown expected;
    } steps[] = {
        {"attention", [&] { tray->activateIcon(); }, Shown::Attention},
        {"normal", [&] { tray->deactivateIcon(); }, Shown::Normal},
        {"attention again", [&] { tray->activateIcon(); }, Shown::Attention},
        {"connection lost", [&] { emit m_session->onlineChanged(false); }, Shown::Disconnected},
        {"attention while disconnected", [&] { tray->activateIcon(); }, Shown::Disconnected},
        {"normal while disconnected", [&] { tray->deactivateIcon(); }, Shown::Disconnected},
        {"window activated while disconnected", [&] { QTest::keyClick(m_window, Qt::Key_A); }, Shown::Disconnected},
        {"attention before reconnecting", [&] { tray->activateIcon(); }, Shown::Disconnected},
        {"connection back", [&] { emit m_session->onlineChanged(true); }, Shown::Normal},
        {"attention", [&] { tray->activateIcon(); }, Shown::Attention},
        {"a key in the window", [&] { QTest::keyClick(m_window, Qt::Key_A); }, Shown::Normal},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.step);
        step.apply();
        EXPECT_EQ(shown(), step.expected);
    }
}

TEST_F(TrayTest, MenuEntriesAndTheirKeys)
{
    const QList<QAction *> actions = m_window->sysTray()->menu()->actions();
    // Fatal, because the loop below uses the menu's size to index the expected array.
    ASSERT_EQ(actions.size(), 7);
    const struct {
        QString text;
        QKeySequence key;
    } expected[] = {
        {QString(), QKeySequence()},
        {QStringLiteral("Join Chat"), QKeySequence(QKeySequence::New)},
        {QString(), QKeySequence()},
        {QStringLiteral("About Zindle"), QKeySequence(QKeySequence::Open)},
        {QStringLiteral("Settings"), QKeySequence(QKeySequence::Preferences)},
        {QString(), QKeySequence()},
        {QStringLiteral("Quit Zindle"), QKeySequence(QKeySequence::Quit)},
    };
    for (int i = 0; i < actions.size(); ++i) {
        SCOPED_TRACE(i);
        // An empty text marks a separator in the table, as in rows 0, 2 and 5.
        EXPECT_EQ(actions.at(i)->isSeparator(), expected[i].text.isEmpty());
        EXPECT_EQ(actions.at(i)->text(), expected[i].text);
        EXPECT_EQ(actions.at(i)->shortcut(), expected[i].key);
    }
    EXPECT_EQ(m_window->sysTray()->trayIcon()->contextMenu(), m_window->sysTray()->menu());
}

TEST_F(TrayTest, AClickBringsTheWindowBackKeepingItMaximized)
{
    m_window->showMinimized();
    emit m_window->sysTray()->trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_FALSE(m_window->isMinimized());

    m_window->showMaximized();
    emit m_window->sysTray()->trayIcon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(m_window->isMaximized());

    // Hidden first, so that a context-menu request that brought the window back would show.
    m_window->hide();
    emit m_window->sysTray()->trayIcon()->activated(QSystemTrayIcon::Context);
    EXPECT_FALSE(m_window->isVisible());
}

TEST_F(TrayTest, ClosingTheWindowOnlyHidesItAndQuitZindleQuits)
{
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
    ASSERT_TRUE(closeAsTheUser(m_window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_window->isVisible(); }, 10000));
    QTest::qWait(200); // a quit would follow at once
    // Still alive after the close: the window was hidden, not deleted.
    ASSERT_FALSE(m_window.isNull());

    EXPECT_TRUE(asksToQuit([&] { m_window->sysTray()->menu()->actions().last()->trigger(); }, 5000));
    // Deferred deletions normally wait for an event loop, so they are delivered by hand before the
    // guarded pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(m_window.isNull());
}

} // namespace
