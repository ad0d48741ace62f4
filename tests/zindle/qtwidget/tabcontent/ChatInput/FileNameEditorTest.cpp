// The file-name editor of a pending upload under real keys and clicks: renaming keeps the
// file's extension, Escape ends editing too, the close button cancels, and the size reads
// in KB or MB.
#include "tests/zindle/qtwidget/tabcontent/ChatInput/InputFixture.h"
#include "zindle/qtwidget/tabcontent/ChatInput/FileNameEditor.h"
#include "zindle/qtwidget/tabcontent/ChatInput/FileNameLineEdit.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Shows one editor and waits until its window is active, because the name can take the keyboard
// focus only in an active window.
class FileNameEditorTest : public InputFixture
{
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        m_editor.resize(200, 30);
        m_editor.show();
        m_editor.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_editor));
    }

    // Focuses the name, which selects it all for typing over.
    void focusName()
    {
        // Giving up the focus first makes the next line a real change of focus in every round,
        // also when the name still had it from the round before.
        m_editor.lineEdit()->clearFocus();
        // The focus is given to the editor as a whole, which has to hand it on to its line edit.
        m_editor.setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_editor.lineEdit()->hasFocus(); }));
        ASSERT_EQ(m_editor.lineEdit()->selectedText(), m_editor.text());
    }

    FileNameEditor m_editor;
};

// The original extension is added unless the typed name already ends in it, and case counts:
// "notes.pdf" for "report.PDF" becomes "notes.pdf.PDF". A name without a dot counts as extension
// altogether, so "readme" for "README" becomes "readme.README".
TEST_F(FileNameEditorTest, RenamingKeepsTheFilesExtension)
{
    const struct {
        const char *original;
        const char *typed;
        const char *result;
    } cases[] = {{"upload.png", "b", "b.png"},
                 {"upload.png", "b.jpg", "b.jpg.png"},
                 {"upload.png", "b.png", "b.png"},
                 {"report.PDF", "notes.pdf", "notes.pdf.PDF"},
                 {"README", "readme", "readme.README"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        m_editor.setFile(QString::fromUtf8(c.original), 2048);
        focusName();
        // Made after focusName(), so that only the signals of this edit are counted; Return must
        // give exactly one.
        QSignalSpy finished(&m_editor, &FileNameEditor::editingFinished);
        QTest::keyClicks(m_editor.lineEdit(), QString::fromUtf8(c.typed));
        QTest::keyClick(m_editor.lineEdit(), Qt::Key_Return);
        EXPECT_EQ(m_editor.text(), QString::fromUtf8(c.result));
        EXPECT_EQ(finished.count(), 1);
    }
}

// Escape keeps what was typed and adds the extension, just as Return does, instead of bringing the
// old name back.
TEST_F(FileNameEditorTest, EscapeAlsoEndsEditing)
{
    m_editor.setFile(QStringLiteral("upload.png"), 2048);
    focusName();
    QSignalSpy finished(&m_editor, &FileNameEditor::editingFinished);
    QTest::keyClicks(m_editor.lineEdit(), QStringLiteral("shot"));
    QTest::keyClick(m_editor.lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(m_editor.text(), QStringLiteral("shot.png"));
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(FileNameEditorTest, TheCloseButtonCancelsTheUpload)
{
    QSignalSpy cancelled(&m_editor, &FileNameEditor::cancelUpload);
    // The button is found by its object name, so renaming it in the editor breaks this test.
    auto *close = m_editor.findChild<QPushButton *>(QStringLiteral("fileEditorCloseButton"));
    ASSERT_TRUE(close);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(cancelled.count(), 1);
}

// The unit is chosen before rounding: 1048575 bytes are still below 1024 * 1024, so they read
// "1024.0 KB" and not "1.0 MB". In MB, 52428799 rounds up to the same "50.0 MB" as one byte more.
TEST_F(FileNameEditorTest, SizeReadsInKilobytesBelowOneMebibyte)
{
    const struct {
        qint64 size;
        const char *text;
    } cases[] = {{0, "0.0 KB"},           {1536, "1.5 KB"},        {1048575, "1024.0 KB"},
                 {1048576, "1.0 MB"},     {52428799, "50.0 MB"},   {52428800, "50.0 MB"}};
    for (const auto &c : cases)
        EXPECT_EQ(FileNameLineEdit::sizeText(c.size), QString::fromUtf8(c.text)) << c.size;
}

} // namespace
