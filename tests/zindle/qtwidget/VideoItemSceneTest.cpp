// The video item in a QML scene on an X display of its own: the QML names of the item and its
// crop modes, and a frame delivered on the engine's thread repainting the scene.
#include "zindle/common/TolvioQuickItem.h"

#include "tests/zindle/common/FakeRenderEngine.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kBlack = qRgb(0, 0, 0);

// The QML names, and a frame from the engine's thread reaching the screen by itself.
TEST(VideoItemSceneTest, AFrameFromTheEnginesThreadReachesTheScreenByItself)
{
    TolvioQuickItem::registerQmlTypes();
    FakeRenderEngine engine; // outlives the item, which stops its renderer when destroyed
    QQuickView view;
    view.resize(320, 120);
    QQmlComponent component(view.engine());
    component.setData("import Brevant 2.0\n"
                      "TolvioVideo { width: 320; height: 120; mirrored: true; cropMode: VideoCropMode.NoCrop }",
                      QUrl());
    auto *item = qobject_cast<TolvioQuickItem *>(component.create());
    ASSERT_NE(item, nullptr) << component.errorString().toStdString();
    item->setParent(view.contentItem());
    item->setParentItem(view.contentItem());
    EXPECT_EQ(item->cropMode(), TolvioQuickItem::NoCrop);
    EXPECT_TRUE(item->isMirrored());
    item->setRenderApi(FakeRenderEngine::renderApi());
    item->setPlatformHandle(FakeRenderEngine::platformHandle());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    item->startRender(QStringLiteral("camera-1"));
    engine.deliverFrame(redBluePicture({160, 120}));
    // Whole and mirrored: blue then red between x 80 and 240, black bands beside.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const QImage shown = view.grabWindow();
        const auto is = [&shown](int x, QRgb colour) { return (shown.pixel(x, 60) & 0xffffff) == (colour & 0xffffff); };
        return is(90, kBlue) && is(230, kRed) && is(40, kBlack);
    }));
}

} // namespace
