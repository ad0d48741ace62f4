#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tlv_sdk/include/tlv_api.h"

// What a host outside the engine tries on both faces of the library, the plug-in entry points
// and the C API, and what either must answer.
namespace tlv::test {

class TestWindows;
class XvfbDisplay;

// Where a drawing goes: the live window of `DrawingSurfaces`, window 0, an X resource id no
// client was given, or a window destroyed just before the drawing.
enum class Surface { LiveWindow, WindowZero, NeverCreated, Destroyed };

// A drawing request for a renderer drawing a camera preview into a rectangle (top, left,
// bottom, right) of a surface, and whether it is drawn (1, true) or refused (0, false).
struct DrawCase {
    std::string name;
    std::int32_t top, left, bottom, right;
    Surface surface;
    bool drawn;
};
const std::vector<DrawCase>& drawCases();
// For EXPECT_PRED_FORMAT2: whether a draw of `c` answered 1 for drawn, 0 for refused; when not,
// one line naming the case, as CI keeps little more of a failure than its first lines.
::testing::AssertionResult drawAnswerIsTheCases(const char*, const char*, const DrawCase& c, int answer);

// A display of the test's own with a window of kSurfaceWidth x kSurfaceHeight the engine draws
// into. The engine's renderers must be stopped before it goes: their connections go with it.
class DrawingSurfaces {
public:
    static constexpr int kSurfaceWidth = 320;
    static constexpr int kSurfaceHeight = 240;

    DrawingSurfaces();
    ~DrawingSurfaces();

    // Empty when the display came up.
    const std::string& failure() const { return failure_; }
    // The X resource id of `surface`; a destroyed window is a new one each time.
    std::int32_t target(Surface surface);

private:
    std::unique_ptr<XvfbDisplay> server_;
    std::string failure_;
    std::unique_ptr<TestWindows> windows_;
    unsigned long window_ = 0;
};
TLVDrawRequest drawRequest(const DrawCase& c, int rendererId, DrawingSurfaces& surfaces);

// Two host threads drawing on one renderer for 5 s, one the whole live window, the other a
// small rectangle of it: how many draws were made and how many answered failure.
struct DrawCount {
    int drawn;
    int failed;
};
DrawCount drawFromTwoThreads(const std::function<bool(const TLVDrawRequest&)>& draw, int rendererId,
                             DrawingSurfaces& surfaces);

// Counts the repaint calls of a window renderer: one for each frame its sink receives.
class Repaints {
public:
    static void count(void* opaque, std::int32_t value);
    // False when no frame came within a generous limit.
    bool waitForFirst();
    // Runs `action` inside the next repaint call, on the engine's thread, as a host may.
    void actInNextRepaint(std::function<void()> action);
    // False when the action did not return within a generous limit.
    bool waitUntilActed();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
    std::function<void()> action_;
    bool acted_ = false;
};

// A property value a host sets, and whether it is refused as "Invalid value for property <key>".
struct PropertyCase {
    std::string key;
    std::string value;
    bool refused;
};
const std::vector<PropertyCase>& propertyCases();

}  // namespace tlv::test
