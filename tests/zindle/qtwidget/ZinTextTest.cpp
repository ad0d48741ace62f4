/*
 * Loads the ZinText component and checks that its font family follows its text.
 */
#include "zindle/qtwidget/QuickWindowContainer.h"
#include "zindle/common/ZinTextHelper.h"

#include <QQmlContext>

#include <gtest/gtest.h>

namespace {

TEST(ZinTextTest, ChoosesTheCjkFontOnlyForCjkTextAndRendersNatively)
{
    QuickWindowContainer container;
    // Set before the source is loaded, so that the component finds this name when its bindings are
    // first evaluated.
    container.rootContext()->setContextProperty("ZinTextHelper", ZinTextHelper::instance());
    container.setSource(QUrl("qrc:/qml/ZinText.qml"));
    QQuickItem *text = container.rootItem();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("renderType").toInt(), 1); // Text.NativeRendering

    // The family before any text is set serves as the reference for Latin text.
    const QString defaultFamily = text->property("font").value<QFont>().family();
    text->setProperty("text", "abc");
    EXPECT_EQ(text->property("font").value<QFont>().family(), defaultFamily);
    text->setProperty("text", QString::fromUtf16(u"\uD55C\uAE00"));
    EXPECT_EQ(text->property("font").value<QFont>().family(), "Microsoft JhengHei");
}

} // namespace
