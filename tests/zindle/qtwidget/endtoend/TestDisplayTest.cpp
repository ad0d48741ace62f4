// The test display as typing through xdotool needs it. xdotool is a process of its own: on a
// loaded machine it can be held up between a key's press and its release, and a display that
// repeats held keys then types that key many times (a sign-in typed so failed).
#include "tests/zindle/qtwidget/endtoend/Xdotool.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(TestDisplayTest, AKeyHeldLongerThanARepeatDelayTypesOnce)
{
    QLineEdit edit;
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    QSignalSpy returned(&edit, &QLineEdit::returnPressed);
    ASSERT_TRUE(Xdotool::focus(edit.winId()));
    ASSERT_TRUE(Xdotool::holdKey(QStringLiteral("a"), 1500));
    ASSERT_TRUE(Xdotool::key(QStringLiteral("Return")));
    ASSERT_TRUE(returned.wait(30000));
    EXPECT_EQ(edit.text().toStdString(), "a");
}

} // namespace
