// The small widgets of the chat views: emoticon picker, upload progress bar, elided label.
#include "tests/zindle/qtwidget/tabcontent/ChatPageDriver.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/Utils.h"
#include "zindle/qtwidget/tabcontent/ChatInput/ChatTextInput.h"
#include "zindle/qtwidget/tabcontent/ElideLabel.h"
#include "zindle/qtwidget/tabcontent/EmoticonSelector.h"
#include "zindle/qtwidget/tabcontent/UploadProgressBar.h"
#include "zindle/qtwidget/tabcontent/ChatWebView.h"

#include <QGridLayout>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

class TabWidgetsTest : public ::testing::Test
{
protected:
    // Runs once, before the first test of the suite, not before each test.
    static void SetUpTestSuite() { Utils::initialize(); }
};

TEST_F(TabWidgetsTest, PickerShowsTwentyEmoticonsColumnByColumn)
{
    // The owner is declared first, so the picker on the stack is destroyed before its parent and
    // is not deleted a second time by it.
    QWidget owner;
    EmoticonSelector picker(&owner);
    auto *grid = qobject_cast<QGridLayout *>(picker.layout());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->count(), 20);
    // Rows 0 to 4 and columns 0 to 3 make up the 20 cells counted above. The samples sit mostly at
    // column ends, where a wrong fill order would show: row 4 of column 0 is followed by row 0 of
    // column 1.
    const struct {
        int row;
        int column;
        const char *shortcut;
    } cells[] = {{0, 0, ":)"}, {4, 0, "(oops)"}, {0, 1, ":o"}, {4, 1, ":|"}, {3, 2, "O:)"},
                 {0, 3, ":\\"}, {4, 3, "(thumbsdown)"}};
    for (const auto &cell : cells) {
        auto *button = qobject_cast<QPushButton *>(grid->itemAtPosition(cell.row, cell.column)->widget());
        ASSERT_TRUE(button) << cell.shortcut;
        // The shortcut doubles as the object name, which is how the next test finds the ":)"
        // button.
        EXPECT_EQ(button->objectName(), QString::fromLatin1(cell.shortcut));
        EXPECT_EQ(button->toolTip(), QString::fromLatin1(cell.shortcut));
        EXPECT_FALSE(button->icon().isNull()) << cell.shortcut;
    }
}

TEST_F(TabWidgetsTest, PickingInsertsTheShortcutAndAPressOutsideCloses)
{
    ChatPageDriver page;
    ZinWebView &view = page.view();
    auto *emoticonButton = view.findChild<QPushButton *>(QStringLiteral("insertEmoticon"));
    ASSERT_TRUE(emoticonButton);

    QTest::mouseClick(emoticonButton, Qt::LeftButton);
    // A QPointer turns null when the picker is destroyed, so the waits below can tell closing by
    // deletion from mere hiding.
    QPointer<EmoticonSelector> picker = view.emoticonSelector();
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->isVisible());
    // Just above the input row, overlapping it a little.
    EXPECT_LT(picker->geometry().top(), view.input()->mapTo(&view, QPoint(0, 0)).y());
    // The picker's bottom edge lies below the top of the button's row; with the check before it,
    // this proves the overlap.
    EXPECT_GT(picker->geometry().bottom(), emoticonButton->parentWidget()->y());

    auto *smile = picker->findChild<QPushButton *>(QStringLiteral(":)"));
    ASSERT_TRUE(smile);
    QTest::mouseClick(smile, Qt::LeftButton);
    // The shortcut goes in with a space after it.
    EXPECT_EQ(view.input()->toPlainText(), QStringLiteral(":) "));
    ASSERT_TRUE(waitUntil([&] { return picker.isNull(); }));

    // Open again, then press on the page: closed without inserting anything.
    QTest::mouseClick(emoticonButton, Qt::LeftButton);
    picker = view.emoticonSelector();
    ASSERT_TRUE(picker);
    // A press without a release has to be enough to close the picker. The point is near the page's
    // top left corner.
    QTest::mousePress(view.webView(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    ASSERT_TRUE(waitUntil([&] { return picker.isNull(); }));
    EXPECT_EQ(view.input()->toPlainText(), QStringLiteral(":) "));

    // The button toggles it.
    QTest::mouseClick(emoticonButton, Qt::LeftButton);
    picker = view.emoticonSelector();
    ASSERT_TRUE(picker);
    // Calls the toggle directly instead of clicking, so no mouse press can be what closes the
    // picker here.
    view.toggleEmoticonSelector();
    EXPECT_TRUE(waitUntil([&] { return picker.isNull(); }));
}

TEST_F(TabWidgetsTest, UploadBarFollowsProgressAndSitsAtThePagesCorner)
{
    ChatPageDriver page;
    UploadProgressBar *bar = page.view().showUploadProgress();
    bar->setMaximum(1000);
    // The second argument is the total of the whole request, 1200, while the bar's range ends at
    // the 1000 set above.
    bar->uploadProgressUpdate(400, 1200);
    EXPECT_EQ(bar->value(), 400);
    // A report of 0 must not throw the bar back to its start.
    bar->uploadProgressUpdate(0, 1200);
    EXPECT_EQ(bar->value(), 400);
    // Past the payload's size (the multipart body is larger): stays at the last value in range.
    bar->uploadProgressUpdate(1100, 1200);
    EXPECT_EQ(bar->value(), 400);

    const QRect web = page.view().webView()->geometry();
    // The bar keeps clear of the page's vertical scroll bar, so its right edge is the view's right
    // edge less the style's scroll bar width.
    const int scrollBar = page.view().style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    EXPECT_EQ(bar->geometry().right(), web.right() - scrollBar);
    EXPECT_EQ(bar->geometry().bottom(), web.bottom());
    // The bar has to move along with a resize; its place is compared straight away, with no wait
    // in between.
    page.view().resize(800, 500);
    EXPECT_EQ(page.view().webView()->geometry().right() - scrollBar, bar->geometry().right());

    // A newer upload replaces the bar.
    QPointer<UploadProgressBar> first = bar;
    // The old bar may be deleted later from the event loop, hence the wait for the pointer to turn
    // null.
    page.view().showUploadProgress();
    EXPECT_TRUE(waitUntil([&] { return first.isNull(); }));
}

TEST_F(TabWidgetsTest, ElidedLabelShowsDotsUntilHoveredAndCountsOnlyPlainText)
{
    // Declared before the labels, so they are destroyed first and the window does not try to
    // delete objects on the stack.
    QWidget window;
    window.resize(300, 200);
    ElideLabel shortTopic(QStringLiteral("<b>short</b> topic"), &window);
    ElideLabel longTopic(QStringLiteral("a topic that is far too long to fit into the width of this little label at all"), &window);
    // Markup alone would not fit; the plain text does.
    ElideLabel markup(QStringLiteral("<a href='https://localhost/very/long/address/that/only/the/markup/has'>hi</a>"), &window);
    // Only the width is pinned. The height limits are opened so that a label can grow when it
    // unfolds.
    for (ElideLabel *label : {&shortTopic, &longTopic, &markup}) {
        label->setFixedWidth(150);
        label->setMinimumHeight(0);
        label->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    window.show();
    EXPECT_FALSE(shortTopic.showsEllipsis());
    EXPECT_FALSE(markup.showsEllipsis());
    EXPECT_TRUE(longTopic.showsEllipsis());

    // Taken while folded, to compare with the height after the mouse enters.
    const int foldedHeight = longTopic.height();
    QEvent enter(QEvent::Enter);
    // sendEvent delivers at once, so the label's new state can be checked on the next line.
    QCoreApplication::sendEvent(&longTopic, &enter);
    EXPECT_TRUE(longTopic.wordWrap());
    EXPECT_FALSE(longTopic.showsEllipsis());
    EXPECT_GT(longTopic.height(), foldedHeight);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&longTopic, &leave);
    EXPECT_FALSE(longTopic.wordWrap());
    EXPECT_TRUE(longTopic.showsEllipsis());

    // This text already fits, so hovering has nothing to unfold and word wrap stays off.
    QCoreApplication::sendEvent(&shortTopic, &enter);
    EXPECT_FALSE(shortTopic.wordWrap());
}

} // namespace
