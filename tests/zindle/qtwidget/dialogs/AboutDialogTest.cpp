// The about dialog and its log viewer as real windows; the log viewer over the process's
// in-memory log.
#include "zindle/qtwidget/dialogs/AboutDialog.h"

#include "tests/zindle/qtwidget/tabcontent/MessageBoxAnswer.h"
#include "zindle/common/LogOptions.h"
#include "zindle/common/Utils.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Chooses the file in the next file dialog that opens.
class FileDialogAnswer
{
public:
    // Construct it before the click that opens the dialog. A modal dialog holds the test inside
    // that click, and the timer still fires in the dialog's own event loop.
    explicit FileDialogAnswer(const QString &fileName)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this, fileName] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            // No file dialog yet: the timer keeps running and looks again 10 ms later.
            if (!dialog)
                return;
            // Stopped before accepting, so that one object answers one dialog.
            m_poll.stop();
            title = dialog->windowTitle();
            dialog->selectFile(fileName);
            // accept() is protected in QFileDialog; as a slot it can still be called by name.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        m_poll.start(10);
    }

    // Read after the click returns; it stays empty if no file dialog came up.
    QString title;

private:
    QTimer m_poll;
};

// The log buffer and its destination belong to the whole process, so each test starts with an
// empty buffer kept in memory, and the earlier state is put back afterwards.
class AboutDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedBuffer = Utils::logBuffer();
        Utils::logBuffer().clear();
        setDestination(LogOptions::AboutBuffer);
    }
    void TearDown() override
    {
        setDestination(m_savedDestination);
        Utils::logBuffer() = m_savedBuffer;
        // Carries out pending deleteLater() calls now, since the test body runs no event loop that
        // would do it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Lines written while the test sets the buffer's content would not be the test's own.
    static void setDestination(qint32 destination) { Utils::logOptions().destination = destination; }

    // Finds the button by its label; null when the dialog does not offer it, which is what the
    // test of the destinations relies on.
    static QPushButton *viewLogButton(const AboutDialog &dialog)
    {
        for (QPushButton *button : dialog.findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("View Log"))
                return button;
        return nullptr;
    }
    static QString viewerText(QDialog *viewer)
    {
        return viewer->findChild<QTextBrowser *>(QStringLiteral("textBrowser"))->toPlainText();
    }
    static QPushButton *saveButton(QDialog *viewer)
    {
        return viewer->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Save);
    }

    // Initialised when the fixture is constructed, before SetUp() changes the destination.
    const qint32 m_savedDestination = Utils::logOptions().destination;
    QString m_savedBuffer;
};

TEST_F(AboutDialogTest, ShowsTheVersionAndTheBackRowOnlyAwayFromTheIndex)
{
    // Set before the dialog is built, because its label shows this version.
    QCoreApplication::setApplicationVersion(QStringLiteral("2.2.1361"));
    AboutDialog dialog;
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About Zindle"));
    EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("versionLabel"))->text(), QStringLiteral("Version 2.2.1361"));
    auto *browser = dialog.findChild<QTextBrowser *>(QStringLiteral("textBrowser"));
    auto *back = dialog.findChild<QPushButton *>(QStringLiteral("backButton"));
    ASSERT_TRUE(browser->toPlainText().contains(QStringLiteral("Qt 5")));
    // The number of layout items at the index is the reference for the checks below. They count
    // items as well as visibility, so a row that was hidden but left in the layout would be
    // noticed.
    const int rowsAtIndex = dialog.layout()->count();
    EXPECT_FALSE(back->isVisible());

    // Following a licence link shows the row below the browser; Back returns and hides it.
    for (int round = 0; round < 2; ++round) {
        browser->setSource(QUrl(QStringLiteral("qrc:/licenses/qxmpp.html")));
        EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("QXmpp")));
        EXPECT_TRUE(back->isVisible());
        EXPECT_EQ(dialog.layout()->count(), rowsAtIndex + 1);
        QTest::mouseClick(back, Qt::LeftButton);
        EXPECT_EQ(browser->source(), QUrl(QStringLiteral("qrc:/licenses/index.html")));
        EXPECT_FALSE(back->isVisible());
        EXPECT_EQ(dialog.layout()->count(), rowsAtIndex);
    }
}

TEST_F(AboutDialogTest, ViewLogIsOfferedOnlyWhileTheLogIsKeptInMemory)
{
    const struct {
        qint32 destination;
        bool offered;
    } cases[] = {
        {LogOptions::NoLog, false},
        {LogOptions::LogFile, false},
        {LogOptions::StandardOutput, false},
        {LogOptions::AboutBuffer, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.destination);
        // Set before the dialog is constructed, and a new dialog is made for each case, so each
        // one starts from its own destination.
        setDestination(c.destination);
        AboutDialog dialog;
        EXPECT_EQ(viewLogButton(dialog) != nullptr, c.offered);
    }
}

TEST_F(AboutDialogTest, TheViewerIsReusedAndKeepsTheTextItOpenedWith)
{
    // Created with new, not on the stack, so that closing it may delete it.
    auto *dialog = new AboutDialog();
    dialog->show();
    Utils::logBuffer() = QStringLiteral("first line\n");
    QTest::mouseClick(viewLogButton(*dialog), Qt::LeftButton);
    QPointer<QDialog> viewer = dialog->logViewer();
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewerText(viewer), QStringLiteral("first line\n"));

    // The log grows while the viewer exists; hiding and reopening must show the same object with
    // its first text, not a refreshed one.
    Utils::logBuffer() += QStringLiteral("second line\n");
    viewer->hide();
    QTest::mouseClick(viewLogButton(*dialog), Qt::LeftButton);
    EXPECT_EQ(dialog->logViewer(), viewer.data());
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewerText(viewer), QStringLiteral("first line\n"));

    // The viewer outlives the about dialog.
    dialog->close();
    // Without this the deferred deletion would still be pending, and the next check would say
    // nothing about the viewer outliving the dialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(viewer);
    viewer->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The guarded pointer turns null once the viewer, closed by itself, has been destroyed.
    EXPECT_FALSE(viewer);
}

TEST_F(AboutDialogTest, SavingWritesTheLogAsItIsAtThatMomentToAnOwnerOnlyFile)
{
    QTemporaryDir directory;
    const QString fileName = directory.filePath(QStringLiteral("saved.txt"));
    AboutDialog dialog;
    dialog.show();
    // Assigned after show(), so it replaces any lines logged while the dialog opened.
    Utils::logBuffer() = QStringLiteral("before the viewer\n");
    QTest::mouseClick(viewLogButton(dialog), Qt::LeftButton);
    QDialog *viewer = dialog.logViewer();
    // Added after the viewer took its text. The saved file must contain this line too, which shows
    // that saving reads the buffer and not the viewer.
    Utils::logBuffer() += QStringLiteral("after the viewer\n");

    // Has to exist before the click, which returns only when the file dialog has been answered.
    FileDialogAnswer answer(fileName);
    QTest::mouseClick(saveButton(viewer), Qt::LeftButton);
    EXPECT_EQ(answer.title, QStringLiteral("Save Zindle Log"));
    QFile saved(fileName);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), QStringLiteral("before the viewer\nafter the viewer\n"));
    // Keeps only the read and write bits of group and others, which must all be clear: mode 0600
    // leaves nothing, while 0640 would leave ReadGroup and fail.
    EXPECT_EQ(saved.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
}

TEST_F(AboutDialogTest, AFileThatCannotBeWrittenIsReported)
{
    AboutDialog dialog;
    dialog.show();
    Utils::logBuffer() = QStringLiteral("a line\n");
    QTest::mouseClick(viewLogButton(dialog), Qt::LeftButton);
    QDialog *viewer = dialog.logViewer();

    // Tests may run as root, who may write almost anywhere; /proc takes no new file even then.
    const QString fileName = QStringLiteral("/proc/zindlelog.txt");
    // One click leads to two dialogs, first the file choice and then the error box, so both
    // answers are set up before it.
    FileDialogAnswer answer(fileName);
    MessageBoxAnswer box;
    QTest::mouseClick(saveButton(viewer), Qt::LeftButton);
    EXPECT_EQ(box.title, QStringLiteral("Save Zindle Log"));
    EXPECT_EQ(box.text, QStringLiteral("The log could not be written to /proc/zindlelog.txt."));
    EXPECT_FALSE(QFile::exists(fileName));
}

} // namespace
