// Emoji names become emoji, unfold again under Backspace and Delete, and leave the edit as
// text; the spell checker marks every word but the one being typed.
#include "tests/zindle/qtwidget/tabcontent/ChatInput/InputFixture.h"
#include "zindle/common/Settings.h"
#include "zindle/common/Utils.h"
#include "zindle/qtwidget/tabcontent/ChatInput/EmoticonTextEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

namespace {

// Each test makes its own edit and types into it without showing it; the class adds the expected
// emoji and a way to read the spell checker's marks.
class EmoticonTextEditTest : public InputFixture
{
protected:
    // Looked up when the fixture is constructed, which googletest does after SetUpTestSuite(), so
    // Utils::initialize() has already run. The table's key is in capitals, whatever case the user
    // types.
    const QString smile = Utils::emojiNames().value(QStringLiteral("SMILE"));

    // Words the highlighter underlined in the edit's first block.
    static QStringList underlinedWords(const EmoticonTextEdit &edit)
    {
        const QTextBlock block = edit.document()->firstBlock();
        QStringList words;
        // A syntax highlighter puts its formats on the block's layout and not into the document,
        // so the characters' own formats would not show the underline.
        for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
            if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
                words << block.text().mid(range.start, range.length);
        }
        return words;
    }
};

TEST_F(EmoticonTextEditTest, EmojiNamesBetweenColonsBecomeTheEmojiInSymbola)
{
    // Without this an unknown name would make the expected text a bare "hi ", and the failures
    // below would mislead.
    ASSERT_FALSE(smile.isEmpty());
    // The name matches in any case, but only as a whole between two colons: a space inside it or
    // an unknown name leaves the text as typed.
    const struct {
        const char *typed;
        bool replaced;
    } cases[] = {{"hi :smile:", true}, {"hi :SMILE:", true}, {"hi :Smile:", true},
                 {"hi :no smile:", false}, {"hi :nosuchemoji:", false}, {"hi (oops)", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        EmoticonTextEdit edit;
        QTest::keyClicks(&edit, QString::fromUtf8(c.typed));
        const QString expected = c.replaced ? QStringLiteral("hi ") + smile : QString::fromUtf8(c.typed);
        EXPECT_EQ(edit.toPlainText(), expected);
        EXPECT_EQ(edit.messageText(), expected);
        if (!c.replaced)
            continue;
        QTextCursor emoji(edit.document());
        // A cursor's charFormat() describes the character before it. "hi " takes positions 0 to 2,
        // so position 4 looks at the emoji starting at 3.
        emoji.setPosition(4);
        EXPECT_EQ(emoji.charFormat().fontFamily(), QStringLiteral("Symbola"));
        // The emoji carries the text it replaced, in the case it was typed: "hi :Smile:" less its
        // first three characters is ":Smile:". Unfolding needs this text.
        EXPECT_EQ(emoji.charFormat().property(QTextFormat::UserProperty).toString(),
                  QString::fromUtf8(c.typed).mid(3));
        // Typing goes on in the ordinary format.
        QTest::keyClicks(&edit, QStringLiteral("x"));
        EXPECT_NE(edit.currentCharFormat().fontFamily(), QStringLiteral("Symbola"));
    }
}

// The key removes one character of the name, not the whole emoji: Backspace takes the last colon
// and Delete the first. With a colon gone the text no longer has the form that turns into an
// emoji.
TEST_F(EmoticonTextEditTest, BackspaceAndDeleteUnfoldAnEmojiIntoItsNameLessOneColon)
{
    EmoticonTextEdit edit;
    QTest::keyClicks(&edit, QStringLiteral(":smile:"));
    ASSERT_EQ(edit.toPlainText(), smile);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.toPlainText(), QStringLiteral(":smile"));
    // Typing on after the unfolded text makes ordinary text, not a new emoji format.
    EXPECT_FALSE(edit.currentCharFormat().property(QTextFormat::UserProperty).isValid());

    edit.clear();
    QTest::keyClicks(&edit, QStringLiteral(":smile: ok"));
    edit.moveCursor(QTextCursor::Start);
    QTest::keyClick(&edit, Qt::Key_Delete);
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("smile: ok"));
    // The cursor stays before the unfolded name, so a second Delete would go on with its first
    // letter.
    EXPECT_EQ(edit.textCursor().position(), 0);
}

// An image stands for the text in its UserProperty. Its name differs from that text here, so the
// test fails if the name is taken instead.
TEST_F(EmoticonTextEditTest, ImagesAreTakenAndCopiedAsTheirText)
{
    EmoticonTextEdit edit;
    QTest::keyClicks(&edit, QStringLiteral("so "));
    QTextImageFormat image;
    image.setName(QStringLiteral("loading::(oops)"));
    image.setProperty(QTextFormat::UserProperty, QStringLiteral("(oops)"));
    edit.textCursor().insertImage(image);
    QTest::keyClicks(&edit, QStringLiteral(" :smile:"));
    EXPECT_EQ(edit.messageText(), QStringLiteral("so (oops) ") + smile);

    edit.selectAll();
    edit.copy();
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->text(), QStringLiteral("so (oops) ") + smile);
    // The copy offers plain text only, so pasting elsewhere brings neither the picture nor rich
    // formatting.
    EXPECT_FALSE(copied->hasImage());
    EXPECT_FALSE(copied->hasHtml());
}

// The word at the end may be unfinished, so "speling" stays unmarked until the space after it.
TEST_F(EmoticonTextEditTest, SpellCheckerMarksEveryWordButTheLastOne)
{
    EmoticonTextEdit edit;
    QTest::keyClicks(&edit, QStringLiteral("helo wrold speling"));
    EXPECT_EQ(underlinedWords(edit), (QStringList{"helo", "wrold"}));
    QTest::keyClicks(&edit, QStringLiteral(" "));
    EXPECT_EQ(underlinedWords(edit), (QStringList{"helo", "wrold", "speling"}));
    edit.clear();
    // The closing space makes "world" count as finished; without it the last word would pass
    // unchecked.
    QTest::keyClicks(&edit, QStringLiteral("hello world "));
    EXPECT_TRUE(underlinedWords(edit).isEmpty());
}

TEST_F(EmoticonTextEditTest, SpellCheckingFollowsTheSettings)
{
    EmoticonTextEdit edit;
    Settings::instance()->setSpellCheckEnabled(false);
    QTest::keyClicks(&edit, QStringLiteral("helo wrold "));
    EXPECT_TRUE(underlinedWords(edit).isEmpty());
    Settings::instance()->setSpellCheckEnabled(true);
    // Marks are looked for only after more typing, and the words written while checking was off
    // have to get them too.
    QTest::keyClicks(&edit, QStringLiteral("x "));
    EXPECT_EQ(underlinedWords(edit), (QStringList{"helo", "wrold"}));
}

} // namespace
