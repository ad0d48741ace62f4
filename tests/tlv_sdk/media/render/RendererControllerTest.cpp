// Sinks and renderers addressed by id: the id pool of 64 sinks, renderer ids that are never
// given out twice, and forgetting a destroyed sink with its renderers.
#include "tlv_sdk/src/client/core/media/render/RendererController.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/tlv_sdk/support/LogCapture.h"
#include "tlv_sdk/src/client/core/media/render/MemoryRenderer.h"
#include "tlv_sdk/src/common/StratelException.h"

namespace tlv::media {
namespace {

using render::VideoSinkRenderer;

// Gives a test its own controller, so sink and renderer ids start afresh in each one. The factory
// passed in makes renderers that draw to an 8 x 8 canvas in memory, so no window is needed.
std::shared_ptr<RendererController> memoryController() {
    return RendererController::create([](const std::shared_ptr<VideoSinkRenderer>& sink, const std::string& filter,
                                         int mirror, int windowMode) {
        return std::make_shared<render::MemoryRenderer>(sink, filter, mirror, windowMode, 8, 8);
    });
}

// The returned vector owns the sinks, and a sink's id stays taken only while its pointer lives.
// Callers must keep the vector for as long as the ids have to remain in use.
std::vector<std::shared_ptr<VideoSinkRenderer>> createSinks(RendererController& controller, int count) {
    std::vector<std::shared_ptr<VideoSinkRenderer>> sinks;
    for (int i = 0; i < count; ++i) {
        sinks.push_back(controller.createSink());
    }
    return sinks;
}

TEST(RendererControllerTest, SinkIdsComeFromAPoolOf64) {
    const auto controller = memoryController();
    auto sinks = createSinks(*controller, 64);
    EXPECT_EQ(sinks.front()->id(), "TolvioRenderer1");
    EXPECT_EQ(sinks[1]->id(), "TolvioRenderer2");
    EXPECT_EQ(sinks.back()->id(), "TolvioRenderer64");
    try {
        controller->createSink();
        // FAIL() records the failure and returns from the test, so a pool that hands out too many
        // ids never reaches the checks below.
        FAIL() << "a 65th sink was made";
    } catch (const MediaException& failure) {
        EXPECT_EQ(failure.code(), -1);
        EXPECT_STREQ(failure.what(), "");
    }
    // Index 2 holds the third sink. With the other 63 still alive, its id is the only free one, so
    // the next sink has to get 3.
    sinks[2].reset();
    EXPECT_EQ(controller->createSink()->id(), "TolvioRenderer3");
}

TEST(RendererControllerTest, AReleasedIdReturnsOnlyAfterTheNeverUsedOnes) {
    const auto controller = memoryController();
    auto first = controller->createSink();
    first.reset();
    // Id 1 is free again, yet these 63 sinks take 2 to 64. Only when no unused id is left does the
    // next sink get 1.
    const auto sinks = createSinks(*controller, 63);
    EXPECT_EQ(sinks.back()->id(), "TolvioRenderer64");
    EXPECT_EQ(controller->createSink()->id(), "TolvioRenderer1");
}

TEST(RendererControllerTest, RendererIdsCountFromZeroAndAreNeverReused) {
    const auto controller = memoryController();
    const auto sink = controller->createSink();
    EXPECT_EQ(controller->startRender(sink->id(), "", 0, 1, [] {}), 0);
    EXPECT_EQ(controller->startDirectRender(sink->id(), [](const render::FrameView&) {}), 1);
    // Both kinds of renderer draw on one counter: 0 and 1 are given out, and stopping 1 does not
    // make it available, so the next start gets 2.
    controller->stopRender(1);
    EXPECT_EQ(controller->startRender(sink->id(), "", 0, 1, [] {}), 2);
}

TEST(RendererControllerTest, StartingOnAMissingSinkFailsWithAWarning) {
    const auto controller = memoryController();
    auto gone = controller->createSink();
    // Copied while the sink still exists, since the id is needed after the sink is destroyed.
    const std::string goneId = gone->id();
    gone.reset();
    // One id that was never given out and one whose sink is gone must fail alike.
    for (const std::string& sinkId : {std::string("TolvioRenderer9"), goneId}) {
        test::LogCapture log;
        EXPECT_EQ(controller->startRender(sinkId, "", 0, 1, [] {}), -1);
        EXPECT_EQ(controller->startDirectRender(sinkId, [](const render::FrameView&) {}), -1);
        // Two, because each of the two failed starts logs the warning once; the capture is new for
        // each id, so counts don't add up across the loop.
        EXPECT_EQ(log.count(logging::WARN, "Failed to start render, as sink with id: " + sinkId + " was not found"), 2);
    }
    // Failed starts take no id.
    const auto sink = controller->createSink();
    EXPECT_EQ(controller->startRender(sink->id(), "", 0, 1, [] {}), 0);
}

TEST(RendererControllerTest, DestroyingASinkForgetsOnlyItsRenderers) {
    const auto controller = memoryController();
    auto doomed = controller->createSink();
    const auto kept = controller->createSink();
    const auto doomedDirect = controller->startDirectRender(doomed->id(), [](const render::FrameView&) {});
    const auto keptDirect = controller->startDirectRender(kept->id(), [](const render::FrameView&) {});
    // A direct renderer cannot draw, and a forgotten one no longer exists.
    EXPECT_FALSE(controller->draw(doomedDirect, 0, 0, 0, 0, 0));
    doomed.reset();
    EXPECT_FALSE(controller->draw(doomedDirect, 0, 0, 0, 0, 0));
    // Stopping a renderer that went with its sink must be harmless.
    controller->stopRender(doomedDirect);
    EXPECT_FALSE(controller->draw(keptDirect, 0, 0, 0, 0, 0));
}

// Like any other unknown id: the caller learns nothing was drawn.
TEST(RendererControllerTest, StoppedAndUnknownRenderersAreRefused) {
    const auto controller = memoryController();
    const auto sink = controller->createSink();
    const auto direct = controller->startDirectRender(sink->id(), [](const render::FrameView&) {});
    controller->stopRender(direct);
    EXPECT_FALSE(controller->draw(direct, 0, 0, 0, 0, 0));
    // Only renderer id 0 was given out here, so 77 never existed.
    EXPECT_FALSE(controller->draw(77, 0, 0, 0, 0, 0));
}

TEST(RendererControllerTest, SinksOutliveTheController) {
    auto controller = memoryController();
    auto sink = controller->createSink();
    // Drops the test's only reference to the controller before the sink goes, so destroying the
    // sink must not depend on the controller still being there.
    controller.reset();
    sink.reset();
}

}  // namespace
}  // namespace tlv::media
