// Screen sharing through the video channel on a display of the test's own (Xvfb with
// openbox): a shared window shown at the far end, its closing reported to the failure
// listener, and a source that cannot be captured leaving nothing behind.
#include "tlv_sdk/src/client/core/media/screen/X11ScreenCapture.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tests/tlv_sdk/media/video/VideoChannelEnds.h"
#include "tests/tlv_sdk/media/x11/TestWindows.h"
#include "tests/tlv_sdk/media/x11/XvfbDisplay.h"
#include "tests/tlv_sdk/support/PollUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>

namespace tlv::media::video {
namespace {

using namespace test;

// Members of a derived class are destroyed before those of its base, so the display held here
// would go before the channels held by the base; TearDown therefore resets them by hand.
class RVideoChannelScreenTest : public VideoChannelEnds {
protected:
    // The capturer is in the controller before the channels are made on it. An ASSERT that fails
    // in here returns from this helper alone, so the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void startDisplay(bool withWindowManager) {
        server = std::make_unique<tlv::test::XvfbDisplay>(1024, 768, withWindowManager);
        ASSERT_EQ(server->failure(), "");
        windows = std::make_unique<tlv::test::TestWindows>();
        ASSERT_TRUE(windows->opened());
        controller->screen = X11ScreenCapture::create();
        createChannels();
        nearChannel->setMediaFailureListener([this](MediaType kind, int code) {
            // A failure may be reported while the test thread is polling reported(), so both sides
            // take the mutex.
            std::lock_guard<std::mutex> lock(mutex);
            failures.emplace_back(kind, code);
        });
    }

    void TearDown() override {
        // The channels and the capture thread end before the display goes.
        nearChannel.reset();
        farChannel.reset();
        controller->screen.reset();
        windows.reset();
        server.reset();
    }

    // Returns a copy made under the lock, so callers can compare it while the listener keeps
    // appending.
    std::vector<std::pair<MediaType, int>> reported() {
        std::lock_guard<std::mutex> lock(mutex);
        return failures;
    }

    std::unique_ptr<tlv::test::XvfbDisplay> server;
    std::unique_ptr<tlv::test::TestWindows> windows;
    std::mutex mutex;
    std::vector<std::pair<MediaType, int>> failures;
};

TEST_F(RVideoChannelScreenTest, ASharedWindowIsShownAtTheFarEndUntilItCloses) {
    ASSERT_NO_FATAL_FAILURE(startDisplay(true));
    const auto window = windows->create("Slides", 400, 300, 0x1040c0);
    ASSERT_TRUE(windows->waitUntilManaged(window));
    farChannel->addScreenParticipant(kNearSsrcs.screen, kNearUser, sink, true);
    nearChannel->addReceiver(kFarUser, false);

    nearChannel->startScreen("window_" + std::to_string(window), 640);
    ASSERT_TRUE(sink->waitFor(3, kGenerous));
    // The wait for three pictures comes first, so back() has an element to read. The picture keeps
    // the window's own 400x300 although 640 was passed to startScreen.
    EXPECT_EQ(sink->sizes().back(), std::make_pair(400, 300));
    EXPECT_TRUE(nearChannel->isPublishingScreen());
    EXPECT_FALSE(nearChannel->isPublishing()) << "no camera is sent";
    const auto types = eventTypes(*nearEvents);
    EXPECT_NE(std::find(types.begin(), types.end(), comm::MEDIA_EVENT_AVAILABLE_LAYERS), types.end());

    XDestroyWindow(windows->display(), window);
    // XDestroyWindow is only queued in the client; XSync sends it and waits until the server has
    // processed it, and False keeps the events already queued.
    XSync(windows->display(), False);
    ASSERT_TRUE(tlv::test::pollUntil([&] { return !reported().empty(); }));
    // Comparing the whole list also checks that the closing was reported once, not once per missed
    // picture.
    EXPECT_EQ(reported(), (std::vector<std::pair<MediaType, int>>{{MEDIA_TYPE_SCREEN, 4008}}));
    // The failure report does not end the publication. The user of the channel still has to call
    // stopScreen, which must work although the window is gone.
    EXPECT_TRUE(nearChannel->isPublishingScreen()) << "until the screen is unpublished";
    EXPECT_NO_THROW(nearChannel->stopScreen());
    EXPECT_FALSE(controller->screen->isCapturing());
    EXPECT_FALSE(nearChannel->isPublishingScreen());
}

TEST_F(RVideoChannelScreenTest, ASourceThatCannotBeCapturedLeavesNoCapturerHeld) {
    ASSERT_NO_FATAL_FAILURE(startDisplay(false));
    try {
        nearChannel->startScreen("window_424242", 640);
        ADD_FAILURE() << "an unknown window was shared";
    } catch (const MediaException& refusal) {
        EXPECT_EQ(std::string(refusal.what()), "Unknown screen capture source.");
    }
    const auto types = eventTypes(*nearEvents);
    // The refusal comes before any layers are announced, in contrast to the successful share in
    // the test above.
    EXPECT_EQ(std::find(types.begin(), types.end(), comm::MEDIA_EVENT_AVAILABLE_LAYERS), types.end());
    // A capturer still held would be stopped here while not running, and refuse.
    EXPECT_NO_THROW(nearChannel->stopScreen());

    // The same channel is used again after the refusal, this time with a source that exists.
    nearChannel->startScreen("desktop_0", 640);
    EXPECT_TRUE(controller->screen->isCapturing()) << "the next publication starts the capturer again";
    nearChannel->stopScreen();
    EXPECT_FALSE(controller->screen->isCapturing());
}

}  // namespace
}  // namespace tlv::media::video
