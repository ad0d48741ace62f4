// A chat.css beside the program replaces the page's built-in style sheet. The test program
// lives in a folder of its own, where the build puts that file.
#include "tests/zindle/qtwidget/tabcontent/ChatPageDriver.h"
#include "zindle/common/Utils.h"
#include "zindle/common/conversations/OneToOne.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

TEST(StyleSheetOverrideTest, ChatCssBesideTheProgramReplacesTheBuiltInOne)
{
    ASSERT_TRUE(QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/chat.css")));
    Utils::initialize();
    OneToOne conversation(QStringLiteral("100_2@localhost"), nullptr);
    ChatPageDriver page;
    page.show(&conversation);
    ASSERT_TRUE(page.waitForPage());

    EXPECT_TRUE(page.js(QStringLiteral("document.querySelector(\"link[href='local://chat.css']\") !== null")).toBool());
    EXPECT_FALSE(page.js(QStringLiteral("document.querySelector(\"link[href='qrc:/web/chat.css']\") !== null")).toBool());
    EXPECT_EQ(page.find(QStringLiteral("body")).styleProperty(QStringLiteral("background-color"), QWebElement::ComputedStyle),
              QStringLiteral("rgb(1, 2, 3)"));
    // The built-in rules are gone with it.
    EXPECT_NE(page.find(QStringLiteral("#chat_state")).styleProperty(QStringLiteral("display"), QWebElement::ComputedStyle),
              QStringLiteral("none"));
}
