#include "zindle/qtwidget/dialogs/SetStatusDialog.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(SetStatusDialogTest, OnlyTheMainReturnKeyAndOkConfirm)
{
    SetStatusDialog editor;
    editor.show();
    QSignalSpy confirmed(&editor, &SetStatusDialog::statusStringUpdated);
    QLineEdit *input = editor.messageInput();

    // Return in the line edit confirms, also with an empty text, and again with the same text.
    QTest::keyClick(input, Qt::Key_Return);
    QTest::keyClicks(input, QStringLiteral("at lunch"));
    QTest::keyClick(input, Qt::Key_Return);
    QTest::keyClick(input, Qt::Key_Return);
    // The keypad's Enter does not.
    QTest::keyClick(input, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(&editor, Qt::Key_Enter, Qt::KeypadModifier);
    // OK does, and the text stays as typed.
    editor.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();

    ASSERT_EQ(confirmed.count(), 4);
    EXPECT_EQ(confirmed.at(0).at(0).toString(), QString());
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(confirmed.at(i).at(0).toString(), QStringLiteral("at lunch"));
    EXPECT_EQ(input->text(), QStringLiteral("at lunch"));
    EXPECT_TRUE(editor.isVisible());
}

} // namespace
