// The chat input box under real key events and clipboard pastes: which keys send, growth to
// six lines, the history walk, the mention prefix and what pasting turns into.
#include "tests/zindle/qtwidget/tabcontent/ChatInput/InputFixture.h"
#include "tests/zindle/support/MessageLog.h"
#include "zindle/common/Utils.h"
#include "zindle/qtwidget/tabcontent/ChatInput/ChatTextInput.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QUrl>

namespace {

// Holds one input box, shown and active before each test, so that the key events go to a widget
// that behaves as it does under a user's hands.
class ChatTextInputTest : public InputFixture
{
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        // Only the width is set; the height stays the widget's own, because the growth test checks
        // it from its starting value.
        input.resize(300, input.height());
        input.show();
        input.activateWindow();
        // A failed ASSERT in SetUp() makes googletest skip the test body, so no test types into an
        // inactive window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&input));
    }

    // Writes text and sends it as the conversation widget does: Return, then clear.
    void send(const QString &text)
    {
        QTest::keyClicks(&input, text);
        QTest::keyClick(&input, Qt::Key_Return);
        input.clear();
    }

    ChatTextInput input;
};

// Shift alone and Ctrl alone keep Return from sending, while both together, Alt or the keypad
// modifier do not. A check for "Shift is among the modifiers" would therefore fail the row with
// Shift and Ctrl.
TEST_F(ChatTextInputTest, ReturnAndEnterSendUnlessExactlyShiftOrCtrlIsHeld)
{
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool sends;
    } cases[] = {{Qt::Key_Return, Qt::NoModifier, true},
                 {Qt::Key_Enter, Qt::KeypadModifier, true},
                 {Qt::Key_Return, Qt::AltModifier, true},
                 {Qt::Key_Return, Qt::ShiftModifier | Qt::ControlModifier, true},
                 {Qt::Key_Return, Qt::ShiftModifier, false},
                 {Qt::Key_Enter, Qt::ShiftModifier, false},
                 {Qt::Key_Return, Qt::ControlModifier, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " modifiers " << c.modifiers);
        input.setPlainText(QStringLiteral("hi"));
        input.moveCursor(QTextCursor::End);
        // A new spy for each row starts counting at zero, after the text has been set.
        QSignalSpy returns(&input, &ChatTextInput::returnPressed);
        QTest::keyClick(&input, c.key, c.modifiers);
        EXPECT_EQ(returns.count(), c.sends ? 1 : 0);
        // A key that sends adds nothing to the text.
        if (c.sends)
            EXPECT_EQ(input.toPlainText(), QStringLiteral("hi"));
    }
    // The loop checks only the missing signal for keys that do not send; here Shift+Return is also
    // shown to put a line break at the cursor.
    input.setPlainText(QStringLiteral("hi"));
    input.moveCursor(QTextCursor::End);
    QTest::keyClick(&input, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(input.toPlainText(), QStringLiteral("hi\n"));
}

// Types twelve lines, twice what the box may show, so that the height runs into its limit well
// before the loop ends.
TEST_F(ChatTextInputTest, GrowsWithItsTextUpToSixLinesThenScrolls)
{
    EXPECT_EQ(input.height(), 35);
    QTest::keyClicks(&input, QStringLiteral("one line"));
    EXPECT_EQ(input.height(), 35);
    int previous = input.height();
    for (int line = 2; line <= 12; ++line) {
        QTest::keyClick(&input, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(&input, QStringLiteral("line"));
        // Equal heights are allowed, since the box stops growing at the limit while lines are
        // still being added.
        EXPECT_GE(input.height(), previous);
        previous = input.height();
    }
    EXPECT_EQ(input.height(), ChatTextInput::maximumInputHeight());
    // Six lines of the application font plus 5 pixels: a font 15 pixels high gives 6 * 15 + 5 =
    // 95.
    EXPECT_EQ(ChatTextInput::maximumInputHeight(), 6 * QApplication::fontMetrics().height() + 5);
    EXPECT_EQ(input.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    // Clearing must shrink the box back to the height of one line, not leave it at the limit.
    input.clear();
    EXPECT_EQ(input.height(), 35);
}

// The walk covers four places, from oldest to newest: first, second, third and the unsent draft.
// An edit made to an old entry has to survive leaving that entry and coming back.
TEST_F(ChatTextInputTest, CtrlUpAndDownWalkTheHistoryAndKeepEdits)
{
    send(QStringLiteral("first"));
    send(QStringLiteral("second"));
    send(QStringLiteral("third"));
    // Not sent, so it is the newest place, and walking down has to bring it back at the end.
    QTest::keyClicks(&input, QStringLiteral("draft"));

    const auto up = [this] { QTest::keyClick(&input, Qt::Key_Up, Qt::ControlModifier); };
    const auto down = [this] { QTest::keyClick(&input, Qt::Key_Down, Qt::ControlModifier); };
    up();
    EXPECT_EQ(input.toPlainText(), QStringLiteral("third"));
    up();
    EXPECT_EQ(input.toPlainText(), QStringLiteral("second"));
    input.moveCursor(QTextCursor::End);
    QTest::keyClicks(&input, QStringLiteral(" edited"));
    // The first step reaches "first" and the second finds nothing older, so the text stays. The
    // step after the check shows the same once more.
    up();
    up();
    EXPECT_EQ(input.toPlainText(), QStringLiteral("first"));
    up();
    EXPECT_EQ(input.toPlainText(), QStringLiteral("first"));
    // One step down is enough although several steps up went past the oldest entry: those must not
    // be counted, or this would still show "first".
    down();
    EXPECT_EQ(input.toPlainText(), QStringLiteral("second edited"));
    // From "second edited" over "third" to the draft; one more step down below stays on the draft.
    down();
    down();
    EXPECT_EQ(input.toPlainText(), QStringLiteral("draft"));
    down();
    EXPECT_EQ(input.toPlainText(), QStringLiteral("draft"));
}

// The prefix has two kinds of nothing: a null string means that the cursor is in no mention, an
// empty one that an "@" stands there with no letters yet. Code that tests only isEmpty() cannot
// tell them apart.
TEST_F(ChatTextInputTest, MentionPrefixFollowsTheWordAfterAnAt)
{
    QSignalSpy changes(&input, &ChatTextInput::currentAutoCompleteChanged);
    QTest::keyClicks(&input, QStringLiteral("hi "));
    EXPECT_TRUE(input.currentAutoComplete().isNull());
    QTest::keyClicks(&input, QStringLiteral("@"));
    EXPECT_TRUE(input.currentAutoComplete().isEmpty());
    EXPECT_FALSE(input.currentAutoComplete().isNull());
    QTest::keyClicks(&input, QStringLiteral("al"));
    EXPECT_EQ(input.currentAutoComplete(), QStringLiteral("al"));
    // Drops the signals of the keys so far, so that the count below belongs to the space alone.
    changes.clear();
    QTest::keyClicks(&input, QStringLiteral(" "));
    EXPECT_TRUE(input.currentAutoComplete().isNull());
    ASSERT_EQ(changes.count(), 1);
    // Each further key outside a mention tells the completer again.
    QTest::keyClicks(&input, QStringLiteral("x"));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_TRUE(changes.last().at(0).toString().isNull());
}

// Three kinds of clipboard content go through the same paste() call. An image and a local file
// come out as signals and must leave the text empty; only text is inserted.
TEST_F(ChatTextInputTest, PastedImagesAndFilesBecomeUploadsAndTextIsInserted)
{
    QSignalSpy images(&input, &ChatTextInput::imagePasted);
    QSignalSpy files(&input, &ChatTextInput::filePasted);

    QImage screenshot(40, 30, QImage::Format_RGB32);
    screenshot.fill(Qt::red);
    QApplication::clipboard()->setImage(screenshot);
    input.paste();
    ASSERT_EQ(images.count(), 1);
    EXPECT_EQ(images.at(0).at(0).value<QImage>().size(), QSize(40, 30));
    EXPECT_TRUE(input.toPlainText().isEmpty());

    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    // The clipboard takes ownership of the mime data, so it must not be deleted here.
    auto *copiedFile = new QMimeData;
    copiedFile->setUrls({QUrl::fromLocalFile(file.fileName())});
    QApplication::clipboard()->setMimeData(copiedFile);
    input.paste();
    ASSERT_EQ(files.count(), 1);
    EXPECT_EQ(files.at(0).at(0).toString(), file.fileName());
    EXPECT_TRUE(input.toPlainText().isEmpty());

    QApplication::clipboard()->setText(QStringLiteral("one\ntwo"));
    input.paste();
    EXPECT_EQ(input.toPlainText(), QStringLiteral("one\ntwo"));
    input.clear();
    // The clipboard still holds "one\ntwo", so the same text is pasted again; with multi-line
    // input off its line break becomes a space.
    input.setMultiLine(false);
    input.paste();
    EXPECT_EQ(input.toPlainText(), QStringLiteral("one two"));
}

// What the user pastes is theirs: the log names it only when asked to keep message contents.
TEST_F(ChatTextInputTest, PastedTextReachesTheLogOnlyWhenContentsAreKept)
{
    const QString secret = QStringLiteral("pasted-secret-4711");
    LogOptions &options = Utils::logOptions();
    // The options are shared by the whole process, so the old value is put back at the end. The
    // checks between are EXPECTs, which do not leave the function early and skip that.
    const bool stripped = options.stripMessages;
    for (const bool strip : {true, false}) {
        SCOPED_TRACE(strip ? "stripped" : "kept");
        options.stripMessages = strip;
        // Made inside the loop, so that each round searches its own log.
        MessageLog log;
        QApplication::clipboard()->setText(secret);
        input.clear();
        input.paste();
        EXPECT_EQ(input.toPlainText(), secret);
        // Expected in both rounds: it proves that debug output of the paste was caught, without
        // which a missing secret would prove nothing.
        EXPECT_TRUE(log.contains(QtDebugMsg, QStringLiteral("source has no image")));
        EXPECT_EQ(log.contains(QtDebugMsg, secret), !strip);
    }
    options.stripMessages = stripped;
}

} // namespace
