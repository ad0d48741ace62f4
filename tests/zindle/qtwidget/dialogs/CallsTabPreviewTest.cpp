// The Calls tab's camera preview as a real window on an X display of its own, over the real media
// library whose camera is its moving test pattern (screenshots/settings_calls_preview.png beside
// the test): the picture shows and moves, and closing the dialog lets the camera go unless a
// call's self-view still holds it.
#include "tests/zindle/qtwidget/dialogs/SettingsDialogFixture.h"
#include "tests/zindle/tolvio/RecordingEngine.h"
#include "zindle/common/NativeTolvioEngine.h"
#include "zindle/common/TolvioController.h"
#include "zindle/common/TolvioQuickItem.h"
#include "zindle/qtwidget/QuickWindowContainer.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

namespace {

constexpr int kWaitMs = 20000;

class CallsTabPreviewTest : public SettingsDialogFixture
{
protected:
    void SetUp() override
    {
        SettingsDialogFixture::SetUp();
        engine = new RecordingEngine(std::make_unique<NativeTolvioEngine>());
        controller = std::make_unique<TolvioController>(std::unique_ptr<TolvioEngine>(engine));
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isReady(); }, kWaitMs));
    }

    void TearDown() override
    {
        SettingsDialogFixture::TearDown();
        controller.reset();
    }

    // Stop requests after everything queued has run.
    int cameraStops()
    {
        QTest::qWait(300);
        return engine->calls(QStringLiteral("tlv_stop_local_video")).size();
    }

    RecordingEngine *engine = nullptr;
    std::unique_ptr<TolvioController> controller;
};

TEST_F(CallsTabPreviewTest, PreviewShowsTheMovingCameraAndClosingReleasesOnlyTheDialogsHold)
{
    const struct {
        const char *what;
        bool callHoldsCamera;
    } cases[] = {{"alone", false}, {"beside a call's self-view", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        engine->forgetCalls();
        QString callSink;
        if (c.callHoldsCamera) {
            QSignalSpy started(controller.get(), &TolvioController::localVideoStarted);
            controller->refLocalVideo(true);
            ASSERT_TRUE(started.wait(kWaitMs) || !started.isEmpty());
            callSink = started.first().at(0).toString();
        }

        open(controller.get());
        m_dialog->showCallsTab();
        m_dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dialog));
        auto *preview = m_dialog->findChild<QuickWindowContainer *>();
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->size(), QSize(300, 225));
        auto *video = qobject_cast<TolvioQuickItem *>(preview->rootItem());
        ASSERT_NE(video, nullptr);
        EXPECT_TRUE(video->isMirrored());
        ASSERT_TRUE(QTest::qWaitFor([&] { return video->isRendering(); }, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->cameraAvailable(); }, kWaitMs));

        // Two grabs of the preview differ: the camera's picture, not a still plate.
        const QImage first = preview->window()->grabWindow();
        ASSERT_EQ(first.size(), QSize(300, 225));
        EXPECT_TRUE(QTest::qWaitFor([&] { return preview->window()->grabWindow() != first; }, kWaitMs));
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        ASSERT_TRUE(QDir().mkpath(folder));
        // The dialog's own grab leaves the embedded scene's window out: painted in at its place.
        QImage shot = m_dialog->grab().toImage();
        QPainter(&shot).drawImage(preview->mapTo(m_dialog, QPoint(0, 0)), preview->window()->grabWindow());
        shot.save(folder + QStringLiteral("/settings_calls_preview.png"));

        reject();
        EXPECT_EQ(cameraStops(), c.callHoldsCamera ? 0 : 1);
        if (c.callHoldsCamera) {
            controller->derefLocalVideo(callSink);
            EXPECT_EQ(cameraStops(), 1);
        }
    }
}

} // namespace
