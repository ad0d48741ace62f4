// The video item against the engine's render calls: starting, stopping and switching sinks,
// frames from the engine's thread painted cropped, letter-boxed or mirrored.
#include "zindle/common/TolvioQuickItem.h"

#include "tests/zindle/common/FakeRenderEngine.h"
#include "tests/zindle/support/MessageLog.h"

#include "zindle/common/Utils.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Canvas pixels the item did not paint keep this colour.
const QRgb kBare = qRgb(255, 0, 255);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kBlack = qRgb(0, 0, 0);

// gtest builds a new fixture for each test, so the recorded calls and the renderer numbers in them
// start afresh. The items live in the test bodies and are gone before engine is, so the stop an
// item sends while being destroyed still finds it.
class TolvioQuickItemTest : public ::testing::Test
{
protected:
    std::unique_ptr<TolvioQuickItem> makeItem()
    {
        auto item = std::make_unique<TolvioQuickItem>();
        item->setRenderApi(FakeRenderEngine::renderApi());
        item->setPlatformHandle(FakeRenderEngine::platformHandle());
        return item;
    }

    // The canvas has the size of the item's bounding rectangle, so a canvas pixel and an item
    // coordinate are the same point. An item that was given no size is painted at 640 by 480.
    static QImage painted(TolvioQuickItem &item)
    {
        QImage canvas(item.boundingRect().size().toSize(), QImage::Format_RGB32);
        // A QImage made from a size holds undefined pixels until it is filled, and the tests tell
        // unpainted areas by this colour.
        canvas.fill(kBare);
        QPainter painter(&canvas);
        item.paint(&painter);
        return canvas;
    }

    FakeRenderEngine engine;
};

TEST_F(TolvioQuickItemTest, ASecondSinkStartsOnlyOnceTheRunningOneHasStopped)
{
    auto item = makeItem();
    // The spy has to exist before the first start, or the first of the three changes counted below
    // would be missed.
    QSignalSpy renderingChanged(item.get(), &TolvioQuickItem::renderingChanged);
    item->startRender(QStringLiteral("camera-1"));
    EXPECT_EQ(engine.calls, QStringList{QStringLiteral("start camera-1")});
    EXPECT_TRUE(item->isRendering());

    // The running renderer is stopped by its number, 1, and only then is the new sink started.
    item->startRender(QStringLiteral("screen-2"), false);
    EXPECT_EQ(engine.calls, (QStringList{QStringLiteral("start camera-1"), QStringLiteral("stop 1"),
                                         QStringLiteral("start screen-2")}));
    EXPECT_TRUE(item->isRendering());
    EXPECT_EQ(renderingChanged.count(), 3); // on, off while switching, on
    EXPECT_EQ(item->objectName(), QStringLiteral("screen-2"));
    EXPECT_FALSE(item->isMirrored()); // the mirror argument does not touch the property

    engine.calls.clear();
    // The stream's end alone stops renderer 2, so the stopRender after it adds no second stop.
    // StreamStarted then starts its sink without a call to startRender.
    item->onVideoStateChanged(StreamStopped, QStringLiteral("screen-2"));
    EXPECT_FALSE(item->isRendering());
    item->stopRender();
    item->onVideoStateChanged(StreamStarted, QStringLiteral("camera-3"));
    EXPECT_EQ(engine.calls, (QStringList{QStringLiteral("stop 2"), QStringLiteral("start camera-3")}));

    // A destroyed item stops its renderer.
    engine.calls.clear();
    item.reset();
    EXPECT_EQ(engine.calls, QStringList{QStringLiteral("stop 3")});
}

TEST_F(TolvioQuickItemTest, TwoStartsBeforeTheEngineAnsweredBothReachIt)
{
    auto item = makeItem();
    // With the answers held back the item is not yet rendering at the second start, so there is
    // nothing to stop and both requests go out. Once both are answered, stopRender addresses the
    // later renderer, number 2.
    engine.deferStarts = true;
    item->startRender(QStringLiteral("camera-1"));
    item->startRender(QStringLiteral("camera-2"));
    EXPECT_EQ(engine.calls, (QStringList{QStringLiteral("start camera-1"), QStringLiteral("start camera-2")}));
    EXPECT_FALSE(item->isRendering());
    engine.answerPendingStarts();
    EXPECT_TRUE(item->isRendering());
    item->stopRender();
    EXPECT_EQ(engine.calls.last(), QStringLiteral("stop 2"));
}

TEST_F(TolvioQuickItemTest, WithoutAPlatformHandleOrWhenTheEngineRefusesTheItemStaysIdle)
{
    const MessageLog log;
    // Built without makeItem because the handle must be absent. The fake's render calls are set
    // all the same, so a start that slipped through would show in engine.calls.
    TolvioQuickItem withoutHandle;
    withoutHandle.setRenderApi(FakeRenderEngine::renderApi());
    withoutHandle.startRender(QStringLiteral("camera-1"));
    EXPECT_TRUE(engine.calls.isEmpty());
    EXPECT_TRUE(log.contains(QtWarningMsg, QStringLiteral("No platform handle")));

    // The engine library itself, which knows no such platform.
    TolvioQuickItem refused;
    refused.setPlatformHandle(FakeRenderEngine::platformHandle());
    refused.startRender(QStringLiteral("camera-1"));
    EXPECT_FALSE(refused.isRendering());
    EXPECT_TRUE(log.contains(QtWarningMsg, QStringLiteral("Invalid platform handle")));
}

// The picture is red on its left half and blue on its right. Drawn whole in a 400 by 120 item, 160
// by 120 keeps its size and leaves (400 - 160) / 2 = 120 bare pixels on either side. Mirroring
// swaps the colours inside that span and does not move it: x 130 turns from red to blue while x
// 340 stays bare.
TEST_F(TolvioQuickItemTest, FramesArePaintedCroppedOrWholeAndMirroredInPlace)
{
    const struct {
        QSizeF item;
        TolvioQuickItem::CropMode mode;
        bool mirrored;
        std::vector<std::pair<QPoint, QRgb>> pixels;
    } cases[] = {
        {{160, 120}, TolvioQuickItem::CropVideo, false, {{{10, 60}, kRed}, {{150, 60}, kBlue}}},
        {{160, 120}, TolvioQuickItem::CropVideo, true, {{{10, 60}, kBlue}, {{150, 60}, kRed}}},
        // Letter-boxed: the picture spans x 120 to 280, mirrored within that span.
        {{400, 120}, TolvioQuickItem::NoCrop, false, {{{60, 60}, kBare}, {{130, 60}, kRed}, {{270, 60}, kBlue}}},
        {{400, 120}, TolvioQuickItem::NoCrop, true, {{{130, 60}, kBlue}, {{270, 60}, kRed}, {{340, 60}, kBare}}},
        // Cropped but narrower than the item: x 45 to 355.
        {{400, 120}, TolvioQuickItem::CropVideo, true, {{{20, 60}, kBare}, {{50, 60}, kBlue}, {{350, 60}, kRed}}},
    };
    auto item = makeItem();
    item->startRender(QStringLiteral("camera-1"));
    // One frame serves all the rows. The item keeps it and applies size, crop mode and mirroring
    // when it paints, so changing them needs no new frame.
    engine.deliverFrame(redBluePicture({160, 120}));
    for (const auto &row : cases) {
        SCOPED_TRACE(std::to_string(int(row.item.width())) + (row.mode == TolvioQuickItem::CropVideo ? " crop" : " whole")
                     + (row.mirrored ? " mirrored" : ""));
        item->setSize(row.item);
        item->setCropMode(row.mode);
        item->setMirrored(row.mirrored);
        const QImage canvas = painted(*item);
        // Colours are compared as names such as #ff0000, which leaves alpha out and makes a
        // failure readable.
        for (const auto &[point, colour] : row.pixels)
            EXPECT_EQ(QColor(canvas.pixel(point)).name().toStdString(), QColor(colour).name().toStdString())
                << point.x() << "," << point.y();
    }
}

TEST_F(TolvioQuickItemTest, AStoppedRendererLeavesBlackAndAnUnknownFormatLeavesNothing)
{
    auto item = makeItem();
    item->setSize({400, 300});
    EXPECT_EQ(painted(*item).pixel(200, 150), kBare); // no frame yet

    item->startRender(QStringLiteral("camera-1"));
    // 320 by 240 has the same 4:3 shape as the 400 by 300 item, so the picture reaches the corners
    // and pixel 10, 10 is red.
    engine.deliverFrame(redBluePicture({320, 240}));
    EXPECT_EQ(painted(*item).pixel(10, 10), kRed);
    item->stopRender();
    const QImage stopped = painted(*item);
    for (const QPoint &point : {QPoint(0, 0), QPoint(200, 150), QPoint(399, 299)})
        EXPECT_EQ(stopped.pixel(point), kBlack) << point.x() << "," << point.y();

    item->startRender(QStringLiteral("camera-2"));
    // The braces zero the fields that are not set below, so the frame carries a size and a format
    // but no picture data.
    TLVVideoFrame unknown{};
    unknown.format = 5;
    unknown.width = 320;
    unknown.height = 240;
    engine.deliverFrame(unknown);
    // Bare pixels mean that neither the earlier picture nor the black of the stopped state is
    // painted again.
    const QImage cleared = painted(*item);
    EXPECT_EQ(cleared.pixel(200, 150), kBare);
    EXPECT_EQ(cleared.pixel(0, 0), kBare);
}

TEST_F(TolvioQuickItemTest, WithTheFrameRateOptionPaintedFramesAreCountedPerTick)
{
    EXPECT_EQ(makeItem()->findChild<QTimer *>(), nullptr);

    QElapsedTimer clock; // started before the item, so it measures at least the item's first interval
    clock.start();
    // The option is read while the item is constructed, so it is on just for makeItem. It is
    // switched back before the first ASSERT can leave the test, which keeps it from reaching later
    // tests.
    Utils::showFpsCounters() = true;
    auto item = makeItem();
    Utils::showFpsCounters() = false;
    auto *ticker = item->findChild<QTimer *>();
    ASSERT_NE(ticker, nullptr);
    EXPECT_EQ(ticker->interval(), 5000);
    // Shortened from five seconds to keep the test quick.
    ticker->setInterval(200);
    ticker->start();
    QSignalSpy fpsChanged(item.get(), &TolvioQuickItem::fpsChanged);
    item->startRender(QStringLiteral("camera-1"));
    engine.deliverFrame(redBluePicture({32, 24}));
    // Paints are counted, not delivered frames: one frame painted ten times counts as ten. The
    // event loop does not run in this loop, so the tick cannot fire until the wait below and finds
    // all ten.
    for (int i = 0; i < 10; ++i)
        painted(*item);
    ASSERT_TRUE(fpsChanged.wait(10000));
    // Ten frames in at least the tick interval and at most the time waited.
    // A coarse timer may fire 5 % early, and the item reads whole milliseconds.
    EXPECT_LE(item->fps(), 10 / (0.2 * 0.95 - 0.002));
    // The clock started before the item did, so it gives a lower bound: with 250 ms elapsed the
    // rate must be at least 10 / 0.25 - 1 = 39. The upper bound above is 10 / 0.188, about 53.
    EXPECT_GE(item->fps(), 10 / (clock.elapsed() / 1000.0) - 1);
    EXPECT_EQ(fpsChanged.at(0).at(0).toInt(), int(item->fps()));
    // A tick without paints shows 0.
    ASSERT_TRUE(fpsChanged.wait(10000));
    EXPECT_EQ(item->fps(), 0.0);
}

TEST_F(TolvioQuickItemTest, AnItemWithoutGeometryPaintsAsIfItWere640By480)
{
    TolvioQuickItem item;
    EXPECT_EQ(item.boundingRect(), QRectF(0, 0, 640, 480));
    // The position must not show up in the rectangle, which is in the item's own coordinates and
    // starts at 0, 0.
    item.setPosition({30, 40});
    item.setSize({200, 100});
    EXPECT_EQ(item.boundingRect(), QRectF(0, 0, 200, 100));
}

} // namespace
