// The file-name editor of a pending upload and the progress of an upload under the built-in
// style sheet, as a person sees them: the name field's look with and without the focus, the
// close button's image, and the progress bar's frame. Screenshots (screenshots/file_name_editor.png,
// file_name_editor_focused.png and upload_progress.png beside the test program) are kept for a look.
#include "zindle/common/Utils.h"
#include "zindle/qtwidget/ZinMainWindow.h"
#include "zindle/qtwidget/tabcontent/ChatInput/FileNameEditor.h"
#include "zindle/qtwidget/tabcontent/ChatInput/FileNameLineEdit.h"
#include "zindle/qtwidget/tabcontent/UploadProgressBar.h"

#include "tests/zindle/qtwidget/tabcontent/TabScreenshot.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

const QColor editorBackground(0xC5, 0xDB, 0xF4);
const QColor closeLight(177, 179, 182);  // the cross of close_light.png
const QColor closeDark(Qt::white);       // the cross of close_dark.png

bool near(QRgb pixel, const QColor &colour)
{
    return qAbs(qRed(pixel) - colour.red()) <= 6 && qAbs(qGreen(pixel) - colour.green()) <= 6
           && qAbs(qBlue(pixel) - colour.blue()) <= 6;
}

// The widget as shown in its window, what lies behind it included.
QImage shown(QWidget *widget)
{
    QWidget *window = widget->window();
    return window->grab().toImage().copy(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()));
}

int pixelsNear(QWidget *widget, const QColor &colour)
{
    const QImage shot = shown(widget);
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x)
            count += near(shot.pixel(x, y), colour) ? 1 : 0;
    }
    return count;
}

QColor pixelAt(QWidget *widget, const QPoint &point)
{
    return QColor(shown(widget).pixel(point));
}

class UploadWidgetsLooksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Utils::initialize();
        ZinMainWindow::loadStyleSheet();
        m_window.resize(420, 120);
        auto *column = new QVBoxLayout(&m_window);
        column->addWidget(m_editor);
        column->addWidget(m_elsewhere);
        column->addWidget(m_bar);
        m_window.show();
        m_window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    }

    void TearDown() override { qApp->setStyleSheet(QString()); }

    QPushButton *closeButton() const
    {
        return m_editor->findChild<QPushButton *>(QStringLiteral("fileEditorCloseButton"));
    }

    QWidget m_window;
    FileNameEditor *m_editor = new FileNameEditor(&m_window);
    QPushButton *m_elsewhere = new QPushButton(QStringLiteral("Send"), &m_window);
    UploadProgressBar *m_bar = new UploadProgressBar(&m_window);
};

TEST_F(UploadWidgetsLooksTest, TheFileNameShowsFlatUntilFocusedAndTheCloseButtonItsCross)
{
    m_editor->setFile(QStringLiteral("quarterly-report.pdf"), 1572864);
    m_elsewhere->setFocus();
    FileNameLineEdit *name = m_editor->lineEdit();
    QPushButton *close = closeButton();
    ASSERT_TRUE(close);
    EXPECT_TRUE(saveScreenshot(m_editor, QStringLiteral("file_name_editor")));

    // Without the focus: the editor's colour around the name and under the borderless button.
    EXPECT_EQ(pixelAt(name, QPoint(0, name->height() / 2)), editorBackground);
    EXPECT_EQ(pixelAt(close, QPoint(1, 1)), editorBackground) << "the button has no border";
    EXPECT_GT(pixelsNear(close, closeLight), 4) << "the light cross";
    EXPECT_EQ(pixelsNear(close, closeDark), 0);

    // Focused: a white field in a rounded grey frame.
    QTest::mouseClick(name, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([name] { return name->hasFocus(); }));
    EXPECT_EQ(pixelAt(name, QPoint(0, name->height() / 2)), QColor(0x94, 0x94, 0x94));
    EXPECT_EQ(pixelAt(name, QPoint(name->width() - 3, name->height() / 2)), QColor(Qt::white));
    EXPECT_NE(pixelAt(name, QPoint(0, 0)), QColor(0x94, 0x94, 0x94)) << "rounded corners";
    EXPECT_TRUE(saveScreenshot(m_editor, QStringLiteral("file_name_editor_focused")));

    // Pressed, the button shows the dark image.
    QTest::mousePress(close, Qt::LeftButton);
    EXPECT_GT(pixelsNear(close, closeDark), 4) << "the dark cross";
    EXPECT_EQ(pixelsNear(close, closeLight), 0);
    QTest::mouseRelease(close, Qt::LeftButton);
}

TEST_F(UploadWidgetsLooksTest, AnUploadInProgressShowsInAGreyFramedBar)
{
    m_bar->setMaximum(4194304);
    m_bar->uploadProgressUpdate(1572864, 4195000);
    EXPECT_TRUE(saveScreenshot(m_bar, QStringLiteral("upload_progress")));
    EXPECT_EQ(pixelAt(m_bar, QPoint(0, m_bar->height() / 2)), QColor(0xB4, 0xB4, 0xB4));
    EXPECT_EQ(pixelAt(m_bar, QPoint(2, 2)), QColor(0xE0, 0xE0, 0xE0));
    EXPECT_EQ(m_bar->value(), 1572864);
}

} // namespace
