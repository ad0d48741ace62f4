// Screen capture on displays of the test's own (Xvfb, with openbox where windows are listed
// or captured): listing, thumbnails, desktop and window capture with the pointer, and what a
// captured window's resizing, minimising and closing do to capturing.
#include "tlv_sdk/src/client/core/media/screen/X11ScreenCapture.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <random>
#include <thread>

#include "tests/tlv_sdk/media/screen/FrameLog.h"
#include "tests/tlv_sdk/media/x11/Screenshot.h"
#include "tests/tlv_sdk/media/x11/TestWindows.h"
#include "tests/tlv_sdk/media/x11/WaitFor.h"
#include "tests/tlv_sdk/media/x11/XvfbDisplay.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/Utils.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tlv::media {
namespace {

using namespace std::chrono_literals;
using test::waitFor;

// The pointer tests treat a desktop pixel that differs from this colour as part of the pointer.
constexpr std::uint32_t kRootColour = 0x3366cc;

// Source ids carry the X window id in decimal, so a test can name a window without listing the
// sources first.
std::string sourceOf(test::TestWindows::Window window) {
    return "window_" + std::to_string(window);
}

// Errors reported through a capture's error callback, as "category code".
struct ErrorLog {
    // The callback holds a bare pointer to this log, so the log must outlive capturing. In the
    // fixture, TearDown drops the capture before the members are destroyed.
    ScreenCapture::ErrorCallback callback() {
        return [this](std::int32_t category, std::int32_t code) {
            std::lock_guard<std::mutex> guard(lock);
            errors.push_back(std::to_string(category) + " " + std::to_string(code));
        };
    }
    // Returns a copy made under the lock, so a test can poll and compare it while the capture
    // thread may still be adding errors.
    std::vector<std::string> all() {
        std::lock_guard<std::mutex> guard(lock);
        return errors;
    }
    std::mutex lock;
    std::vector<std::string> errors;
};

// A display of the test's own with a capture object and a frame log attached to it.
class CaptureFixture : public ::testing::Test {
protected:
    // The server has to run before the windows and the capture can use its display. A failed
    // ASSERT in here only leaves this helper, which is why the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE. The pause is how long capturing holds off after a picture it had to
    // skip.
    void start(int width, int height, bool withWindowManager, std::chrono::milliseconds pause = 1s) {
        server = std::make_unique<test::XvfbDisplay>(width, height, withWindowManager);
        ASSERT_EQ(server->failure(), "");
        windows = std::make_unique<test::TestWindows>();
        ASSERT_TRUE(windows->opened()) << "cannot open " << qgetenv("DISPLAY").toStdString();
        windows->setRootColour(kRootColour);
        capture = X11ScreenCapture::create(pause);
        capture->addFrameReceiver(frames);
    }

    void TearDown() override {
        // The capture thread ends before the display goes.
        capture.reset();
        // Closed while the server still runs, because Xlib's default reaction to a lost connection
        // is to exit the process. After a start that failed early these pointers may be null, and
        // reset then does nothing.
        windows.reset();
        server.reset();
    }

    // Waits for `count` more frames than were logged so far, of the given size.
    bool waitForFrames(std::size_t count, int width, int height) {
        return waitFor([&] {
            std::size_t matching = 0;
            for (const auto& entry : frames->entries()) {
                // Adds 1 for a match and 0 otherwise. Each poll goes over the whole log, so
                // matching frames logged before the call count too, while frames of another size,
                // such as those from before a resize, do not.
                matching += entry.width == width && entry.height == height;
            }
            return matching >= count;
        });
    }

    std::unique_ptr<test::XvfbDisplay> server;
    std::unique_ptr<test::TestWindows> windows;
    std::shared_ptr<ScreenCapture> capture;
    // Shared with the capture as its receiver and made before start runs, so its entries can still
    // be read after capturing has stopped.
    std::shared_ptr<test::FrameLog> frames = std::make_shared<test::FrameLog>();
    ErrorLog errors;
};

// Compares the complete list, so a window that should be left out fails the test just as a missing
// one does. The window without a title and the one of fixed size must not appear.
TEST_F(CaptureFixture, ListsResizableTitledWindowsAndTheDesktop) {
    ASSERT_NO_FATAL_FAILURE(start(1024, 768, true));
    const auto untitled = windows->create("", 200, 150, 0x808080);
    const auto fixedSize = windows->create("Settings dialog", 300, 200, 0x808080, true);
    const auto notes = windows->create("Shared notes", 400, 300, 0x808080);
    std::string longTitle;
    // Gives 600 bytes of title. The expected name keeps 255 characters, which is 2 * 255 = 510
    // bytes, so the limit counts characters and never splits one.
    for (int i = 0; i < 300; ++i) {
        longTitle += "\xc3\xa4";  // a two-byte character
    }
    const auto longNamed = windows->create(longTitle, 400, 300, 0x808080);
    // Listing before the window manager has taken over all four windows could miss some of them,
    // and the result would depend on timing.
    for (const auto window : {untitled, fixedSize, notes, longNamed}) {
        ASSERT_TRUE(windows->waitUntilManaged(window));
    }
    const ScreenSources sources = capture->getSources();
    EXPECT_EQ(sources, (ScreenSources{{sourceOf(notes), "Shared notes"},
                                      {sourceOf(longNamed), longTitle.substr(0, 2 * 255)},
                                      {"desktop_0", "Desktop 0"}}));
}

// The PNG file's size and its pixel at (x, y) as 0xRRGGBB.
struct DecodedPng {
    explicit DecodedPng(const utils::Bytes& file) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
            return;
        }
        // The format has to be set before PNG_IMAGE_SIZE is used, as the buffer size follows from
        // it: three bytes a pixel here.
        image.format = PNG_FORMAT_RGB;
        pixels.resize(PNG_IMAGE_SIZE(image));
        // A row stride of 0 means tightly packed rows. The size is stored only after a successful
        // read, so a file that fails to decode stays 0 x 0 and the tests' size checks catch it.
        if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
            width = static_cast<int>(image.width);
            height = static_cast<int>(image.height);
        }
    }
    // Does no range check, so the size must have been verified first. In a 200 x 100 picture,
    // (199, 99) starts at byte (99 * 200 + 199) * 3 = 59997, the last pixel of 60000 bytes.
    std::uint32_t at(int x, int y) const {
        const auto* pixel = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
        return std::uint32_t(pixel[0]) << 16 | std::uint32_t(pixel[1]) << 8 | pixel[2];
    }
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

TEST_F(CaptureFixture, ThumbnailsAreBase64PngsAtMostTheNativeWidthWide) {
    ASSERT_NO_FATAL_FAILURE(start(1920, 1080, false));
    // Placed in the top-left corner, where it takes up only about 31 x 15 pixels of the 300-wide
    // desktop thumbnail and stays clear of the pixel sampled below.
    const auto window = windows->create("Small", 200, 100, 0xcc2200, false, 0, 0);
    ASSERT_TRUE(windows->waitUntilViewable(window, true));
    const ScreenThumbnails thumbnails =
        capture->getThumbnails({{"desktop_0", "Desktop 0"}, {sourceOf(window), "Small"}, {"window_99999", "Gone"}}, 300);
    // The source whose window does not exist is left out of the result and does not make the whole
    // call fail.
    ASSERT_EQ(thumbnails.size(), 2u);

    const SourceImage& desktop = thumbnails.at("desktop_0");
    EXPECT_EQ(desktop.width, 300);
    EXPECT_EQ(desktop.height, 168);  // 1080 * 300 / 1920 = 168.75
    const DecodedPng desktopPng(utils::base64Decode(desktop.base64));
    EXPECT_EQ(desktopPng.width, 300);
    EXPECT_EQ(desktopPng.height, 168);
    // Scaling may round each channel down by one.
    for (int channel = 0; channel < 3; ++channel) {
        // Thumbnail pixel (250, 150) stands for about (1600, 964) on the desktop, which is plain
        // background. Shifting by 0, 8 and 16 bits compares blue, green and red in turn.
        EXPECT_NEAR(int(desktopPng.at(250, 150) >> (8 * channel)) & 0xff, int(kRootColour >> (8 * channel)) & 0xff, 2);
    }

    const SourceImage& small = thumbnails.at(sourceOf(window));
    // The window is narrower than the 300 asked for, so it keeps its own size and is not enlarged.
    EXPECT_EQ(small.width, 200);
    EXPECT_EQ(small.height, 100);
    const DecodedPng smallPng(utils::base64Decode(small.base64));
    EXPECT_EQ(smallPng.width, 200);
    // Nothing was scaled, so the colour must match exactly, and the last pixel shows that the
    // picture is complete.
    EXPECT_EQ(smallPng.at(199, 99), 0xcc2200u);

    try {
        // The width is refused by an exception even though the source itself is valid; an empty
        // result would not do.
        capture->getThumbnails({{"desktop_0", "Desktop 0"}}, 0);
        FAIL() << "a thumbnail width of 0 was accepted";
    } catch (const MediaException& failure) {
        EXPECT_EQ(failure.code(), error_code::kInvalidArgument);
    }
}

TEST_F(CaptureFixture, ThumbnailsOfAnySizeFitTheirPng) {
    // Noise hardly compresses: its PNG is several times larger than half a megabyte.
    ASSERT_NO_FATAL_FAILURE(start(1280, 720, false));
    std::vector<std::uint32_t> noise(1280 * 720);
    // A fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (auto& pixel : noise) {
        // Keeps the 24 colour bits, because the decoded pixels compared below have nothing above
        // them.
        pixel = random() & 0xffffff;
    }
    windows->setRootPicture(noise, 1280, 720);
    // 4000 is more than the screen's 1280, so the picture comes back unscaled and its pixels can
    // be compared exactly.
    const ScreenThumbnails thumbnails = capture->getThumbnails({{"desktop_0", "Desktop 0"}}, 4000);
    ASSERT_EQ(thumbnails.count("desktop_0"), 1u);
    const utils::Bytes file = utils::base64Decode(thumbnails.at("desktop_0").base64);
    // Guards the test itself: should the noise ever compress well, the large output this test is
    // about would no longer occur.
    EXPECT_GT(file.size(), 500000u);
    const DecodedPng png(file);
    ASSERT_EQ(png.width, 1280);
    ASSERT_EQ(png.height, 720);
    // Three corners and the centre: a truncated file, swapped rows or a wrong row length would
    // show in at least one of them.
    for (const auto& [x, y] : {std::pair{0, 0}, {1279, 0}, {640, 360}, {1279, 719}}) {
        EXPECT_EQ(png.at(x, y), noise[static_cast<std::size_t>(y) * 1280 + x]) << "at " << x << "," << y;
    }
}

TEST_F(CaptureFixture, CapturesTheDesktopWithThePointerWhereItWasPut) {
    ASSERT_NO_FATAL_FAILURE(start(640, 480, false));
    // The pointer is moved before capturing starts, so whichever frame turns out to be the last
    // one shows it there. The exit code must be 0, otherwise the pointer's position is unknown.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                {QStringLiteral("mousemove"), QStringLiteral("200"), QStringLiteral("150")}),
              0);
    // No rate has been set yet, so this is the default, and the frame duration checked below
    // follows from it.
    EXPECT_FLOAT_EQ(capture->frameRate(), 10.0f);
    capture->startCapture("desktop_0", errors.callback());
    EXPECT_TRUE(capture->isCapturing());
    EXPECT_EQ(capture->currentSource(), "desktop_0");
    ASSERT_TRUE(waitForFrames(2, 640, 480));
    capture->stopCapture();
    EXPECT_FALSE(capture->isCapturing());

    const auto entries = frames->entries();
    // Durations are in microseconds: one second at 10 frames is 100000. Reading entry 0 needs no
    // check, because two frames were waited for.
    EXPECT_EQ(entries[0].duration, 100000);
    // Timestamps are in microseconds too, but fall on whole milliseconds.
    EXPECT_EQ(entries[0].timestamp % 1000, 0);
    frames->withLastFrame([](const video::Frame& frame) {
        EXPECT_NE(test::keepScreenshot("desktop_capture", frame), "");
        // The pointer is drawn near (200, 150) and nowhere else.
        int pointerPixels = 0;
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                if (test::pixelAt(frame, x, y) == kRootColour) {
                    continue;
                }
                ++pointerPixels;
                // Allows columns 169 to 231 and rows 119 to 181, since the pointer's image may
                // extend to any side of the point it marks. A failed ASSERT leaves only this
                // lambda, not the test.
                ASSERT_TRUE(x > 200 - 32 && x < 200 + 32 && y > 150 - 32 && y < 150 + 32)
                    << "not the background at " << x << "," << y;
            }
        }
        // Without a minimum, a frame with no pointer at all would pass the loop above.
        EXPECT_GT(pointerPixels, 10);
    });
    EXPECT_TRUE(errors.all().empty());
}

TEST_F(CaptureFixture, CapturesAWindowsOwnContentAtEvenSizeEvenWhenCovered) {
    ASSERT_NO_FATAL_FAILURE(start(1024, 768, true));
    // Both sides are odd on purpose: the frames are expected at 800 x 600, with the last column
    // and row dropped.
    const auto window = windows->create("Slides", 801, 601, 0x1040c0);
    // The patch in one corner shows that the picture starts at the window's own top-left pixel and
    // is neither flipped nor shifted by the window's decoration.
    windows->addPatch(window, 0, 0, 100, 50, 0xe02020);
    ASSERT_TRUE(windows->waitUntilManaged(window));
    // Larger than the room left beside the window: it covers most of it.
    const auto cover = windows->create("Cover", 900, 700, 0x20c020);
    // Capturing must not start before the cover is in place, or the window could be captured while
    // still uncovered.
    ASSERT_TRUE(windows->waitUntilManaged(cover));
    // The pointer over the window's point (600, 400).
    int screenX = 0;
    int screenY = 0;
    Window child;
    // The window manager decides where the window goes, so its position on the screen has to be
    // asked for. Xlib requires the child argument, but its value is not used.
    XTranslateCoordinates(windows->display(), window, DefaultRootWindow(windows->display()), 600, 400, &screenX,
                          &screenY, &child);
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(screenX),
                                                            QString::number(screenY)}),
              0);

    capture->startCapture(sourceOf(window), errors.callback());
    ASSERT_TRUE(waitForFrames(1, 800, 600));
    capture->stopCapture();
    frames->withLastFrame([](const video::Frame& frame) {
        EXPECT_NE(test::keepScreenshot("window_capture", frame), "");
        int pointerPixels = 0;
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                // The cover's green matches neither colour, so if it showed through it would be
                // reported as a stray pixel.
                const std::uint32_t expected = x < 100 && y < 50 ? 0xe02020u : 0x1040c0u;
                if (test::pixelAt(frame, x, y) == expected) {
                    continue;
                }
                ++pointerPixels;
                // The limits are in window coordinates, so this also checks that the pointer's
                // screen position was converted to the window's.
                ASSERT_TRUE(x > 600 - 32 && x < 600 + 32 && y > 400 - 32 && y < 400 + 32)
                    << "neither the window nor the pointer at " << x << "," << y;
            }
        }
        EXPECT_GT(pointerPixels, 10);
    });
    EXPECT_TRUE(errors.all().empty());
}

TEST_F(CaptureFixture, AResizedWindowSkipsOnePictureThenGoesOnAtTheNewSize) {
    ASSERT_NO_FATAL_FAILURE(start(1024, 768, true, 1s));
    const auto window = windows->create("Editor", 801, 601, 0x1040c0);
    ASSERT_TRUE(windows->waitUntilManaged(window));
    capture->setFrameRate(20);
    capture->startCapture(sourceOf(window), errors.callback());
    ASSERT_TRUE(waitForFrames(2, 800, 600));
    // Odd sizes again: 641 x 481 has to arrive as 640 x 480.
    XResizeWindow(windows->display(), window, 641, 481);
    XSync(windows->display(), False);
    ASSERT_TRUE(waitForFrames(2, 640, 480));
    capture->stopCapture();

    const auto entries = frames->entries();
    auto firstResized = std::find_if(entries.begin(), entries.end(), [](const auto& entry) { return entry.width == 640; });
    // The wait above ensured that a 640-wide entry exists. This check ensures that something
    // precedes it, without which std::prev would be invalid.
    ASSERT_NE(firstResized, entries.begin());
    const auto lastBefore = std::prev(firstResized);
    EXPECT_EQ(lastBefore->width, 800);
    // Frames come every 50 ms; the skipped picture holds capturing for a 1 s pause (less any
    // time the capture schedule had fallen behind).
    EXPECT_GE(firstResized->arrival - lastBefore->arrival, 500ms);
    // Once the new size has appeared, no frame of the old size may follow, even one that was
    // already under way.
    for (auto entry = firstResized; entry != entries.end(); ++entry) {
        EXPECT_EQ(entry->width, 640);
        EXPECT_EQ(entry->height, 480);
    }
    EXPECT_TRUE(errors.all().empty());
}

// Holds the capture thread once, on its third picture, as a descheduled thread would be held,
// and notes when each later picture arrived.
class StallingReceiver : public FrameReceiver {
public:
    explicit StallingReceiver(std::chrono::milliseconds stall) : stall_(stall) {}

    // Does the same as onFrame, then hands its reference back through the release list.
    void onSharedFrame(const std::shared_ptr<video::Frame>& frame, ReleaseList& released) override {
        onFrame(*frame);
        released.push_back(frame);
    }

    void onFrame(const video::Frame&) override {
        ++pictures_;
        if (pictures_ == 3) {
            // Sleeps without holding the lock, so afterStall can be polled in the meantime. The
            // delivering thread itself is what sleeps, and that is what holds up capturing.
            std::this_thread::sleep_for(stall_);
            std::lock_guard<std::mutex> guard(lock_);
            // Set before any later picture is logged, so once there are arrivals this time is
            // valid.
            stallEnded_ = std::chrono::steady_clock::now();
        } else if (pictures_ > 3) {
            std::lock_guard<std::mutex> guard(lock_);
            arrivals_.push_back(std::chrono::steady_clock::now());
        }
    }

    // Pictures that arrived within `window` of the stall's end, once `count` pictures followed it.
    std::optional<std::size_t> afterStall(std::size_t count, std::chrono::milliseconds window) {
        std::lock_guard<std::mutex> guard(lock_);
        // Answers nothing until enough pictures have come, because a count taken too early could
        // still grow.
        if (arrivals_.size() < count) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(std::count_if(arrivals_.begin(), arrivals_.end(),
                                                      [&](auto arrival) { return arrival <= stallEnded_ + window; }));
    }

private:
    const std::chrono::milliseconds stall_;
    // Touched only in onFrame, on the delivering thread, so it needs no lock, unlike the two
    // members below it that afterStall reads.
    int pictures_ = 0;
    std::mutex lock_;
    std::chrono::steady_clock::time_point stallEnded_;
    std::vector<std::chrono::steady_clock::time_point> arrivals_;
};

TEST_F(CaptureFixture, AStalledCaptureGoesOnAtItsRateWithoutMakingUpMissedPictures) {
    ASSERT_NO_FATAL_FAILURE(start(320, 240, false));
    // At 20 frames a second a stall of 1500 ms spans 1500 / 50 = 30 pictures.
    const auto stalling = std::make_shared<StallingReceiver>(1500ms);
    capture->addFrameReceiver(stalling);
    capture->setFrameRate(20);
    capture->startCapture("desktop_0", errors.callback());
    std::optional<std::size_t> bunched;
    // Eight pictures are more than the six allowed in the window. At the normal rate the eighth
    // arrives after the 250 ms are over, so the count is final; if pictures were bunched, all
    // eight could fall inside and fail the check.
    ASSERT_TRUE(waitFor([&] { return (bunched = stalling->afterStall(8, 250ms)).has_value(); }));
    capture->stopCapture();

    // At 20 a second, the 250 ms after the stall hold at most the picture taken at once and
    // five more; making up the 30 missed ones would bunch them there.
    EXPECT_LE(*bunched, 6u);
    EXPECT_TRUE(errors.all().empty());
}

TEST_F(CaptureFixture, AMinimisedWindowGivesNoFramesAndNoErrorUntilRestored) {
    // The short pause lets capturing notice the restored window soon, and lets several retries
    // take place while it is minimised.
    ASSERT_NO_FATAL_FAILURE(start(1024, 768, true, 200ms));
    const auto window = windows->create("Terminal", 400, 300, 0x1040c0);
    ASSERT_TRUE(windows->waitUntilManaged(window));
    capture->setFrameRate(20);
    capture->startCapture(sourceOf(window), errors.callback());
    ASSERT_TRUE(waitForFrames(2, 400, 300));

    XIconifyWindow(windows->display(), window, DefaultScreen(windows->display()));
    XSync(windows->display(), False);
    ASSERT_TRUE(windows->waitUntilViewable(window, false));
    // A picture already in hand may still arrive.
    std::this_thread::sleep_for(150ms);
    const std::size_t whileMinimised = frames->count();
    // At 20 frames a second 600 ms would bring about 12 frames, so an unchanged count is no
    // accident of timing.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(frames->count(), whileMinimised);
    // Being minimised does not end capturing: it goes on by itself once the window is back, with
    // no second startCapture.
    EXPECT_TRUE(capture->isCapturing());

    // Mapping an iconified window is how a client asks the window manager to restore it.
    XMapWindow(windows->display(), window);
    XSync(windows->display(), False);
    ASSERT_TRUE(waitFor([&] { return frames->count() > whileMinimised; }));
    capture->stopCapture();
    EXPECT_TRUE(errors.all().empty());
}

TEST_F(CaptureFixture, AClosedWindowIsReportedOnceAndCapturingWaitsForStop) {
    ASSERT_NO_FATAL_FAILURE(start(1024, 768, true));
    const auto window = windows->create("Browser", 400, 300, 0x1040c0);
    ASSERT_TRUE(windows->waitUntilManaged(window));
    capture->setFrameRate(20);
    capture->startCapture(sourceOf(window), errors.callback());
    ASSERT_TRUE(waitForFrames(1, 400, 300));

    // Destroyed, not just hidden: unlike a minimised window it cannot come back, so here an error
    // is expected.
    XDestroyWindow(windows->display(), window);
    XSync(windows->display(), False);
    ASSERT_TRUE(waitFor([&] { return !errors.all().empty(); }));
    const std::size_t afterClosing = frames->count();
    std::this_thread::sleep_for(300ms);
    // Comparing with a list of one entry checks the category, the code and that no second report
    // came during the wait.
    EXPECT_EQ(errors.all(), std::vector<std::string>{"2 4008"});
    EXPECT_EQ(frames->count(), afterClosing);

    EXPECT_TRUE(capture->isCapturing());
    EXPECT_EQ(capture->currentSource(), sourceOf(window));
    // After the error the capture still counts as running and keeps its source, so a new start is
    // refused until stopCapture is called.
    EXPECT_THROW(capture->startCapture("desktop_0", nullptr), MediaException);
    capture->stopCapture();
    EXPECT_EQ(capture->currentSource(), "");
}

TEST_F(CaptureFixture, StartAndStopRefuseTheWrongState) {
    ASSERT_NO_FATAL_FAILURE(start(320, 240, false));
    // Runs the call and checks both the message and the code of the refusal. Any other kind of
    // exception is not caught here and fails the test.
    const auto expectRefusal = [](const std::function<void()>& call, const std::string& message) {
        try {
            call();
            ADD_FAILURE() << "accepted; expected: " << message;
        } catch (const MediaException& failure) {
            EXPECT_EQ(failure.what(), message);
            EXPECT_EQ(failure.code(), -1);
        }
    };
    expectRefusal([&] { capture->stopCapture(); }, "Screen capturing is not running.");
    // Refused starts must leave the capture stopped, otherwise the valid start further down would
    // be refused as well.
    expectRefusal([&] { capture->startCapture("window_424242", nullptr); }, "Unknown screen capture source.");
    expectRefusal([&] { capture->startCapture("screen_0", nullptr); }, "Unknown screen capture source.");
    capture->startCapture("desktop_0", nullptr);
    // The source is valid this time, so only the running capture can be the reason for the
    // refusal.
    expectRefusal([&] { capture->startCapture("desktop_0", nullptr); }, "Screen capturing is running.");
    capture->stopCapture();
}

// Uses neither the fixture nor a display of its own, since only the conversion of rates is
// checked.
TEST(X11ScreenCaptureTest, FrameRatesBecomeWholeMillisecondIntervalsOfAtLeastOneSecondsWorth) {
    const auto capture = X11ScreenCapture::create();
    // The interval is cut to whole milliseconds and the rate is worked out from it again: 1000 /
    // 30 gives 33 ms, which is 30.30303 a second, and 1000 / 15 gives 66 ms, about 15.15. Zero and
    // negative rates become one frame a second.
    const std::vector<std::pair<float, float>> rates = {
        {30.0f, 30.30303f}, {15.0f, 1000.0f / 66}, {10.0f, 10.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}, {-5.0f, 1.0f}};
    for (const auto& [requested, resulting] : rates) {
        capture->setFrameRate(requested);
        EXPECT_FLOAT_EQ(capture->frameRate(), resulting) << "requested " << requested;
    }
}

}  // namespace
}  // namespace tlv::media
