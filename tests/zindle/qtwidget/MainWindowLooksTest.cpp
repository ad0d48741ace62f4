// The main window's room and one-to-one pages with the built-in style sheet, as a person sees
// them: every button shows its image or label. Screenshots (screenshots/main_window_room.png and
// main_window_one_to_one.png beside the test program) are kept for a look.
#include "tests/zindle/qtwidget/SignedInWindow.h"
#include "tests/zindle/qtwidget/tabcontent/TabScreenshot.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString lobbyRoomJid = QStringLiteral("100_lobby@conference.localhost");

// Dark pixels (an icon or a label) on a widget; a blank button shows only its light background.
int darkPixels(QWidget *widget)
{
    const QImage shot = widget->grab().toImage();
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x)
            count += qGray(shot.pixel(x, y)) < 110 ? 1 : 0;
    }
    return count;
}

class MainWindowLooksTest : public SignedInWindow
{
protected:
    void SetUp() override
    {
        SignedInWindow::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ZinMainWindow::loadStyleSheet();
        window->resize(1100, 700);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    void TearDown() override
    {
        qApp->setStyleSheet(QString());
        SignedInWindow::TearDown();
    }

    void expectButtonsShowAnImage(QWidget *page, std::initializer_list<const char *> names)
    {
        QCoreApplication::processEvents();
        for (const char *name : names) {
            auto *button = page->findChild<QPushButton *>(QString::fromLatin1(name));
            ASSERT_NE(button, nullptr) << name;
            EXPECT_TRUE(button->isVisible()) << name;
            EXPECT_GT(darkPixels(button), 8) << name << " is blank";
        }
    }
};

TEST_F(MainWindowLooksTest, RoomAndOneToOnePagesShowEveryButtonsImage)
{
    window->onChannelActivated(lobbyRoomJid);
    QWidget *room = window->conversationPage(lobbyRoomJid);
    ASSERT_NE(room, nullptr);
    expectButtonsShowAnImage(room, {"roomActionButton", "search", "insertEmoticon", "attachFile", "send"});
    EXPECT_TRUE(saveScreenshot(window, QStringLiteral("main_window_room")));

    window->onChannelActivated(bobBareJid);
    QWidget *chat = window->conversationPage(bobBareJid);
    ASSERT_NE(chat, nullptr);
    expectButtonsShowAnImage(chat, {"start_audio", "start_video", "search", "send"});
    EXPECT_TRUE(saveScreenshot(window, QStringLiteral("main_window_one_to_one")));
}

} // namespace
