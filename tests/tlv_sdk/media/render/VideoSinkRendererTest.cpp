// A video sink: size announcements, the two frames kept for window renderers, and the
// renderers fed from every delivery.
#include "tlv_sdk/src/client/core/media/render/VideoSinkRenderer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "tests/support/TestDeadline.h"
#include "tests/tlv_sdk/media/render/TestPictures.h"
#include "tlv_sdk/src/client/core/media/render/MemoryRenderer.h"
#include "tlv_sdk/src/client/core/media/render/RendererController.h"

namespace tlv::render {
namespace {

using media::video::Frame;

struct SizeLog : FrameResizeEventListener {
    void onFrameSizeChanged(int width, int height, const std::string& sinkId) override {
        sizes.push_back(std::to_string(width) + "x" + std::to_string(height) + " " + sinkId);
    }
    std::vector<std::string> sizes;
};

class VideoSinkRendererTest : public ::testing::Test {
protected:
    VideoSinkRendererTest()
        : controller(media::RendererController::create(
              [this](const std::shared_ptr<VideoSinkRenderer>& sink, const std::string& filter, int mirror,
                     int windowMode) {
                  auto renderer = std::make_shared<MemoryRenderer>(sink, filter, mirror, windowMode, 4, 2);
                  renderers.push_back(renderer);
                  return renderer;
              })),
          sink(controller->createSink()) {
        sink->setFrameResizeListener(sizeLog);
    }

    void share(const std::shared_ptr<Frame>& frame) {
        VideoSinkRenderer::ReleaseList released;
        sink->onSharedFrame(frame, released);
        releasedCount += released.size();
    }

    std::vector<std::shared_ptr<MemoryRenderer>> renderers;
    std::shared_ptr<media::RendererController> controller;
    std::shared_ptr<VideoSinkRenderer> sink;
    std::shared_ptr<SizeLog> sizeLog = std::make_shared<SizeLog>();
    std::size_t releasedCount = 0;
};

TEST_F(VideoSinkRendererTest, AnnouncesSizeChangesAndAgainAfterARendererStarts) {
    share(test::positionCodedFrame(4, 2));
    share(test::positionCodedFrame(4, 2));
    sink->onFrame(*test::positionCodedFrame(6, 4));
    EXPECT_EQ(sizeLog->sizes, (std::vector<std::string>{"4x2 TolvioRenderer1", "6x4 TolvioRenderer1"}));
    controller->startRender(sink->id(), "", 0, 1, [] {});
    share(test::positionCodedFrame(6, 4));
    controller->startDirectRender(sink->id(), [](const FrameView&) {});
    share(test::positionCodedFrame(6, 4));
    EXPECT_EQ(sizeLog->sizes.size(), 4u);
}

TEST_F(VideoSinkRendererTest, KeepsTheTwoNewestFramesForWindowRenderers) {
    for (int i = 1; i <= 3; ++i) {
        share(test::positionCodedFrame(4, 2, i));
    }
    EXPECT_EQ(releasedCount, 1u);
    const auto second = sink->takeFrame();
    sink->releaseFrame(second);
    const auto third = sink->takeFrame();
    sink->releaseFrame(third);
    EXPECT_EQ(second->timestamp, 2);
    EXPECT_EQ(third->timestamp, 3);
    // Nothing new: redraws show the newest frame drawn, not an older one.
    EXPECT_EQ(sink->takeFrame()->timestamp, 3);
}

TEST_F(VideoSinkRendererTest, AFrameBeingDrawnIsNotReleasedUnderTheRenderer) {
    share(test::positionCodedFrame(4, 2, 1));
    const auto drawing = sink->takeFrame();
    share(test::positionCodedFrame(4, 2, 2));
    EXPECT_EQ(releasedCount, 0u);
    sink->releaseFrame(drawing);
    share(test::positionCodedFrame(4, 2, 3));
    EXPECT_EQ(releasedCount, 1u);
}

TEST_F(VideoSinkRendererTest, RepeatedDrawsShowTheSameFrame) {
    int repaints = 0;
    const auto rendererId = controller->startRender(sink->id(), "", 0, 1, [&] { ++repaints; });
    sink->onFrame(*test::positionCodedFrame(4, 2));
    EXPECT_EQ(repaints, 1);
    ASSERT_EQ(renderers.size(), 1u);
    for (int draw = 0; draw < 2; ++draw) {
        EXPECT_TRUE(controller->draw(rendererId, 0, 0, 0, 0, 0));
        EXPECT_EQ(renderers[0]->pixel(3, 0), test::positionColour(3, 0)) << "draw " << draw;
        EXPECT_EQ(renderers[0]->pixel(0, 1), test::positionColour(0, 1)) << "draw " << draw;
    }
}

TEST_F(VideoSinkRendererTest, DirectRenderersSeeEveryFrameWithoutACopy) {
    std::vector<FrameView> views;
    int repaints = 0;
    controller->startDirectRender(sink->id(), [&](const FrameView& view) { views.push_back(view); });
    controller->startRender(sink->id(), "", 0, 1, [&] { ++repaints; });
    std::vector<std::shared_ptr<Frame>> frames;
    for (int i = 0; i < 3; ++i) {
        frames.push_back(test::positionCodedFrame(4, 2, i));
        share(frames.back());
    }
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(repaints, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(views[i].planes[0], frames[i]->planes[0]);
        EXPECT_EQ(views[i].format, Frame::RGB24);
        EXPECT_EQ(views[i].width, 4);
        EXPECT_EQ(views[i].height, 2);
        EXPECT_EQ(views[i].strides[0], frames[i]->strides[0]);
    }
}

TEST_F(VideoSinkRendererTest, BorrowedFramesAreCopied) {
    const auto borrowed = test::positionCodedFrame(4, 2);
    std::uint8_t* seen = nullptr;
    controller->startDirectRender(sink->id(), [&](const FrameView& view) { seen = view.planes[0]; });
    sink->onFrame(*borrowed);
    EXPECT_NE(seen, borrowed->planes[0]);
    const auto kept = sink->takeFrame();
    EXPECT_EQ(kept->planes[0], seen);
    EXPECT_EQ(0, std::memcmp(kept->planes[0], borrowed->planes[0], static_cast<std::size_t>(borrowed->size)));
}

// A camera's pictures, borrowed, are copied at its full rate: into the storage of a copy
// nobody holds any more, not a new allocation each time.
TEST_F(VideoSinkRendererTest, BorrowedFramesAreCopiedIntoCopiesNoLongerHeld) {
    const auto third = test::positionCodedFrame(4, 2, 3);
    sink->onFrame(*test::positionCodedFrame(4, 2, 1));
    std::weak_ptr<Frame> firstCopy;
    {
        const auto drawn = sink->takeFrame();
        sink->releaseFrame(drawn);
        firstCopy = drawn;
    }
    sink->onFrame(*test::positionCodedFrame(4, 2, 2));
    sink->onFrame(*third);
    const auto reused = firstCopy.lock();
    ASSERT_NE(reused, nullptr);
    EXPECT_EQ(reused->timestamp, 3);
    EXPECT_EQ(0, std::memcmp(reused->planes[0], third->planes[0], static_cast<std::size_t>(third->size)));
}

TEST_F(VideoSinkRendererTest, FramesWaitForARendererStartedLater) {
    sink->onFrame(*test::positionCodedFrame(4, 2));
    const auto rendererId = controller->startRender(sink->id(), "", 0, 1, [] {});
    controller->draw(rendererId, 0, 0, 0, 0, 0);
    EXPECT_EQ(renderers.at(0)->pixel(2, 1), test::positionColour(2, 1));
}

// What a host does from inside a renderer's callback, the repaint of a window renderer or the
// frame of a direct one: none of it waits for the delivery the callback is part of.
enum class FromCallback { Draw, Stop, DropTheSink };

struct CallbackCase {
    std::string name;
    bool windowRenderer;
    FromCallback action;
    int calls;                 // of the callback, for two frames
    std::optional<bool> drawn;  // what the draw from the callback answered
};

TEST_F(VideoSinkRendererTest, ACallbackMayDrawStopItsRendererOrDropTheSink) {
    const std::vector<CallbackCase> cases{
        {"window renderer draws", true, FromCallback::Draw, 2, true},
        // A direct renderer has nothing to draw with, and says so.
        {"direct renderer draws", false, FromCallback::Draw, 2, false},
        {"window renderer stops", true, FromCallback::Stop, 1, std::nullopt},
        {"direct renderer stops", false, FromCallback::Stop, 1, std::nullopt},
        {"window renderer drops the sink", true, FromCallback::DropTheSink, 2, std::nullopt},
        {"direct renderer drops the sink", false, FromCallback::DropTheSink, 2, std::nullopt},
    };
    for (const CallbackCase& c : cases) {
        // The owner's reference, as the service holds a preview's sink.
        auto owned = controller->createSink();
        const std::weak_ptr<VideoSinkRenderer> watched = owned;
        std::int32_t rendererId = -1;
        int calls = 0;
        std::optional<bool> drawn;
        const auto act = [&] {
            ++calls;
            switch (c.action) {
            case FromCallback::Draw:
                drawn = controller->draw(rendererId, 0, 0, 0, 2, 4);
                break;
            case FromCallback::Stop:
                controller->stopRender(rendererId);
                break;
            case FromCallback::DropTheSink:
                owned.reset();
                break;
            }
        };
        rendererId = c.windowRenderer
                         ? controller->startRender(owned->id(), "", 0, 1, act)
                         : controller->startDirectRender(owned->id(), [&](const FrameView&) { act(); });
        {
            // A source holds the sink while it delivers, as a camera does.
            const auto source = owned;
            source->onFrame(*test::positionCodedFrame(4, 2, 1));
            source->onFrame(*test::positionCodedFrame(4, 2, 2));
        }
        EXPECT_EQ(calls, c.calls) << c.name;
        EXPECT_EQ(drawn, c.drawn) << c.name;
        // Stopped, or gone with its sink, the renderer draws nothing.
        EXPECT_EQ(controller->draw(rendererId, 0, 0, 0, 2, 4), c.action == FromCallback::Draw && c.windowRenderer)
            << c.name;
        EXPECT_EQ(watched.expired(), c.action == FromCallback::DropTheSink) << c.name;
    }
}

// A sink asked to draw with a renderer it does not have, never had or no longer has (a draw
// racing a stop), draws nothing and says so.
TEST_F(VideoSinkRendererTest, ARendererTheSinkDoesNotHaveDrawsNothing) {
    sink->onFrame(*test::positionCodedFrame(4, 2));
    const auto rendererId = controller->startRender(sink->id(), "", 0, 1, [] {});
    ASSERT_TRUE(sink->draw(rendererId, 0, 0, 0, 0, 0));
    EXPECT_FALSE(sink->draw(rendererId + 1, 0, 0, 0, 0, 0));
    sink->removeRenderer(rendererId);
    EXPECT_FALSE(sink->draw(rendererId, 0, 0, 0, 0, 0));
}

// Whether both callbacks are in at once; each waits, within a bound, for the other.
class TwoCallbacksMeet {
public:
    void arriveAndWait() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++arrived_;
        met_.notify_all();
        met_.wait_for(lock, std::chrono::seconds(10), [this] { return arrived_ >= 2; });
    }

private:
    std::mutex mutex_;
    std::condition_variable met_;
    int arrived_ = 0;
};

// Two sinks delivering on two threads, the callback of each stopping the other's renderer while
// both are in their callbacks, as a host does that shows one picture at a time: neither waits on
// the other, and neither renderer is called again. A deadlock is reported within a bound, in a
// process of its own whose stuck threads go with it.
TEST_F(VideoSinkRendererTest, CallbacksStoppingEachOthersRendererDoNotWaitOnEachOther) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto first = controller->createSink();
            const auto second = controller->createSink();
            TwoCallbacksMeet meeting;
            std::int32_t firstRenderer = -1;
            std::int32_t secondRenderer = -1;
            int firstCalls = 0;
            int secondCalls = 0;
            firstRenderer = controller->startDirectRender(first->id(), [&](const FrameView&) {
                ++firstCalls;
                meeting.arriveAndWait();
                controller->stopRender(secondRenderer);
            });
            secondRenderer = controller->startDirectRender(second->id(), [&](const FrameView&) {
                ++secondCalls;
                meeting.arriveAndWait();
                controller->stopRender(firstRenderer);
            });
            std::mutex mutex;
            std::condition_variable ended;
            int deliveriesEnded = 0;
            const auto deliver = [&](const std::shared_ptr<VideoSinkRenderer>& to) {
                to->onFrame(*test::positionCodedFrame(4, 2));
                std::lock_guard<std::mutex> lock(mutex);
                ++deliveriesEnded;
                ended.notify_all();
            };
            std::thread one(deliver, first);
            std::thread other(deliver, second);
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (!ended.wait_for(lock, std::chrono::milliseconds(testTimeLeftMs()),
                                    [&] { return deliveriesEnded == 2; })) {
                    std::cerr << "the two callbacks wait on each other" << std::flush;
                    _exit(1);
                }
            }
            one.join();
            other.join();
            first->onFrame(*test::positionCodedFrame(4, 2));
            second->onFrame(*test::positionCodedFrame(4, 2));
            if (firstCalls != 1 || secondCalls != 1) {
                std::cerr << "stopped renderers called again: " << firstCalls << ", " << secondCalls << std::flush;
                _exit(1);
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tlv::render
