// The main window's tray on a display without a notification area (offscreen).
#include "zindle/qtwidget/SystemTray.h"

#include "tests/zindle/qtwidget/FakeCallManager.h"
#include "zindle/qtwidget/ZinMainWindow.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

TEST(TraylessTest, ClosingTheLastWindowStillQuits)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    QApplication::setQuitOnLastWindowClosed(true);
    ZinMainWindow window(new FakeCallManager());
    new SystemTray(&window);
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
}

} // namespace
