/*
 * Supplies the tables of draw and property cases, and the helpers that let a test act as a host of
 * the engine. A draw case becomes a request once DrawingSurfaces has turned its kind of surface
 * into an X window id on a private display. Repaints receives the engine's repaint calls on one
 * thread while the test waits on another, with a mutex and one condition variable between them.
 * DrawingSurfaces has to report no failure before its surfaces are asked for.
 */
#include "tests/tlv_sdk/library/HostProbe.h"

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

#include "tests/tlv_sdk/media/x11/TestWindows.h"
#include "tests/tlv_sdk/media/x11/XvfbDisplay.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>

namespace tlv::test {

namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
// An X resource id no client was given.
constexpr std::int32_t kMissingWindow = 0x3ffffff0;

}  // namespace

// Sides are differences of the coordinates: -8000 to 8384 is 16384, the largest side taken. At
// four bytes a pixel, 46341 square needs 8589953124 bytes, which 32 bits cut to 18532, and 65536
// square comes out as 0. "Beside the window" starts at the lower right corner of the 320 x 240
// window, so it shows nothing there yet still counts as drawn.
const std::vector<DrawCase>& drawCases() {
    constexpr Surface kLive = Surface::LiveWindow;
    // Sides multiplied in 32 bits wrap round to a small buffer (46341 square, 65536 square) or a
    // failed allocation (30000 square): every one is refused alike, before any buffer is sized.
    // A surface that is not there takes no picture, whatever the rectangle.
    static const std::vector<DrawCase> cases{
        {"quarter of the preview", 0, 0, 240, 320, kLive, true},
        {"largest side", 0, 0, 1, 16384, kLive, true},
        {"largest square", 0, 0, 16384, 16384, kLive, true},
        {"largest square around the window", -8000, -8000, 8384, 8384, kLive, true},
        {"beside the window", 240, 320, 480, 640, kLive, true},
        {"no area", 0, 0, 0, 0, kLive, false},
        {"negative", 0, 0, -48, -64, kLive, false},
        {"upside down", 48, 64, 0, 0, kLive, false},
        {"one over the largest side", 0, 0, 1, 16385, kLive, false},
        {"30000 square", 0, 0, 30000, 30000, kLive, false},
        {"46341 square", 0, 0, 46341, 46341, kLive, false},
        {"65536 square", 0, 0, 65536, 65536, kLive, false},
        {"largest int", 0, 0, kMax, kMax, kLive, false},
        {"whole int range", kMin, kMin, kMax, kMax, kLive, false},
        {"window 0", 0, 0, 48, 64, Surface::WindowZero, false},
        {"missing window", 0, 0, 48, 64, Surface::NeverCreated, false},
        {"missing window, 46341 square", 0, 0, 46341, 46341, Surface::NeverCreated, false},
        {"destroyed window", 0, 0, 48, 64, Surface::Destroyed, false},
    };
    return cases;
}

::testing::AssertionResult drawAnswerIsTheCases(const char*, const char*, const DrawCase& c, int answer) {
    // The answer is compared as an exact number, so any nonzero value other than 1 fails a case
    // that should be drawn.
    const int expected = c.drawn ? 1 : 0;
    if (answer == expected) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "drawing " << c.name << " answered " << answer << ", not " << expected;
}

// The display comes first because the windows need a connection to it. After a failure windows_
// may be null and window_ stays 0, so callers check failure() before using target().
DrawingSurfaces::DrawingSurfaces()
    : server_(std::make_unique<XvfbDisplay>(640, 480, false)), failure_(server_->failure()) {
    if (!failure_.empty()) {
        return;
    }
    windows_ = std::make_unique<TestWindows>();
    if (!windows_->opened()) {
        failure_ = "no connection to the test's display";
        return;
    }
    window_ = windows_->create("surface", kSurfaceWidth, kSurfaceHeight, 0x202020, false, 0, 0);
}

// Defined here because the header only declares the two owned types, and deleting them needs their
// definitions. Members go in reverse order, so the windows are released before the display server.
DrawingSurfaces::~DrawingSurfaces() = default;

std::int32_t DrawingSurfaces::target(Surface surface) {
    switch (surface) {
    case Surface::LiveWindow:
        // X resource ids leave the top three bits of 32 clear, so the narrowing loses nothing and
        // the result is not negative.
        return static_cast<std::int32_t>(window_);
    case Surface::WindowZero:
        return 0;
    case Surface::NeverCreated:
        return kMissingWindow;
    case Surface::Destroyed:
        break;
    }
    const auto destroyed = windows_->create("gone", 64, 48, 0x404040);
    XDestroyWindow(windows_->display(), destroyed);
    // XDestroyWindow merely queues the request. XSync waits until the server has handled it;
    // without that, a draw over another connection could still find the window alive.
    XSync(windows_->display(), False);
    return static_cast<std::int32_t>(destroyed);
}

// Not a plain conversion: for Surface::Destroyed each call creates and destroys a window, so the
// request should be built right before its draw.
TLVDrawRequest drawRequest(const DrawCase& c, int rendererId, DrawingSurfaces& surfaces) {
    return TLVDrawRequest{{c.top, c.left, c.bottom, c.right, surfaces.target(c.surface), rendererId}};
}

// `draw` is called from both threads at once and must allow that. The window id is looked up once,
// before the threads start, so they never touch `surfaces`.
DrawCount drawFromTwoThreads(const std::function<bool(const TLVDrawRequest&)>& draw, int rendererId,
                             DrawingSurfaces& surfaces) {
    const std::int32_t window = surfaces.target(Surface::LiveWindow);
    const TLVDrawRequest first{
        {0, 0, DrawingSurfaces::kSurfaceHeight, DrawingSurfaces::kSurfaceWidth, window, rendererId}};
    const TLVDrawRequest second{{0, 0, 48, 64, window, rendererId}};
    std::atomic<bool> stop{false};
    std::atomic<int> drawn{0};
    std::atomic<int> failed{0};
    // Captures by reference, which holds because both threads are joined before the function
    // returns. The flag is read between draws, so a draw under way is finished and counted.
    const auto drawing = [&](const TLVDrawRequest& request) {
        while (!stop) {
            failed += draw(request) ? 0 : 1;
            ++drawn;
        }
    };
    std::thread one(drawing, first);
    std::thread other(drawing, second);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    stop = true;
    // A draw that never returns, as in a deadlock between the two, hangs the test here instead of
    // giving a count.
    one.join();
    other.join();
    return DrawCount{drawn, failed};
}

void Repaints::count(void* opaque, std::int32_t) {
    auto* self = static_cast<Repaints*>(opaque);
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        ++self->count_;
        // Taken out under the lock and cleared, so it runs for one repaint only; a moved-from
        // std::function is not guaranteed to be empty.
        action = std::move(self->action_);
        self->action_ = nullptr;
        self->changed_.notify_all();
    }
    if (!action) {
        return;
    }
    // Runs without the mutex, so the action may take as long as it likes, or lead to another
    // repaint call, without blocking on this object.
    action();
    std::lock_guard<std::mutex> lock(self->mutex_);
    // Set after the action has returned, so an action stuck inside the engine shows up as a
    // timeout in waitUntilActed.
    self->acted_ = true;
    self->changed_.notify_all();
}

bool Repaints::waitForFirst() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The count is never reset, so a frame that came before this call satisfies the wait at once.
    return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return count_ > 0; });
}

// Holds one action at a time: a second call before the next repaint replaces the first. Clearing
// acted_ under the same lock keeps an earlier action from satisfying the new wait. Whatever the
// action captures must live until it has returned.
void Repaints::actInNextRepaint(std::function<void()> action) {
    std::lock_guard<std::mutex> lock(mutex_);
    action_ = std::move(action);
    acted_ = false;
}

bool Repaints::waitUntilActed() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return acted_; });
}

// The accepted and refused neighbours mark the limits: modeNS takes 6 but not 7, modeAECM 4 but
// not 5. 4294967296 is 2 to the power 32, which would turn into 0 if cut to 32 bits instead of
// being refused.
const std::vector<PropertyCase>& propertyCases() {
    static const std::vector<PropertyCase> cases{
        {"global.dev.audio.enableAEC", "1", false},
        {"global.dev.audio.enableAEC", "abc", true},
        {"global.dev.audio.enableAEC", "", true},
        {"global.dev.audio.enableAEC", "1.5", true},
        // Not read as 4294967295, nor with a sign or blanks, nor beyond 32 bits.
        {"global.dev.audio.enableAEC", "-1", true},
        {"global.dev.audio.enableAEC", "+1", true},
        {"global.dev.audio.enableAEC", " 1", true},
        {"global.dev.audio.enableAEC", "4294967296", true},
        // Modes beyond their range are refused, not only logged.
        {"global.dev.audio.modeNS", "-1", true},
        {"global.dev.audio.modeNS", "7", true},
        {"global.dev.audio.modeNS", "6", false},
        {"global.dev.audio.modeAEC", "5", true},
        {"global.dev.audio.modeAGC", "5", true},
        {"global.dev.audio.modeAECM", "5", true},
        {"global.dev.audio.modeAECM", "4294967295", true},
        {"global.dev.audio.modeAECM", "4", false},
        // The dump folder is read-only: a number changes nothing, a folder's name is no number.
        {"global.dev.audio.dirPCMlog", "1", false},
        {"global.dev.audio.dirPCMlog", "/tmp/elsewhere", true},
    };
    return cases;
}

}  // namespace tlv::test
