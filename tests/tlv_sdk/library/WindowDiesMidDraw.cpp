/*
 * Plays an X11 host in a child process: it draws into its own windows through a caller's function
 * while a second thread destroys each window over another connection. An Xlib error handler,
 * installed at a moment that depends on the handler case, sorts errors by connection into two
 * counters, and each round is judged by those counters and by what the draws answer. The first
 * failure ends the run and is returned as text, which the child prints before it exits with 1. The
 * counters and the host's connections are global because an Xlib error handler gets no user
 * pointer.
 */
#include "tests/tlv_sdk/library/WindowDiesMidDraw.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>

namespace tlv::test {
namespace {

// A window's size, and whether its draws go to the window-mode renderer instead of the rectangle
// one.
struct WindowCase {
    int width;
    int height;
    bool windowMode;
};

// The moment of destruction is random, so each size gets several tries at hitting a draw under
// way.
constexpr int kRounds = 5;
// Draws into the live window before each round: they open the engine's connection and time a draw.
constexpr int kDrawsBeforeTheDestruction = 2;
// Draws that must answer false once the window is gone, before the round ends.
constexpr int kDrawsAfterTheDestruction = 3;

// The host's connections: the one it draws its windows with and the one it destroys them with.
Display* hostDisplays[2] = {nullptr, nullptr};
// Never reset, so a round compares it with its value just before the failing request.
std::atomic<int> hostErrors{0};
std::atomic<int> engineErrors{0};

// Returning lets the process live on, where Xlib's default handler would end it. The counters are
// atomic because errors can arrive on the drawing thread and on the destroying one.
int countError(Display* display, XErrorEvent*) {
    ++(display == hostDisplays[0] || display == hostDisplays[1] ? hostErrors : engineErrors);
    return 0;
}

class Host {
public:
    Host(const std::function<bool(const TLVDrawRequest&)>& draw, int rectangleRenderer, int windowModeRenderer,
         HostHandler handler)
        : draw_(draw),
          rectangleRenderer_(rectangleRenderer),
          windowModeRenderer_(windowModeRenderer),
          handler_(handler),
          random_(std::random_device{}()) {}
    ~Host() {
        for (Display* display : {display_, destroyer_}) {
            if (display) {
                XCloseDisplay(display);
            }
        }
    }

    std::string run() {
        display_ = XOpenDisplay(nullptr);
        destroyer_ = XOpenDisplay(nullptr);
        if (!display_ || !destroyer_) {
            return "no connection to the host's display";
        }
        // Both are set before the handler and before any draw, or countError() would count the
        // host's own errors as the engine's.
        hostDisplays[0] = display_;
        hostDisplays[1] = destroyer_;
        // The case that goes back to Xlib's default also starts with countError; runRound()
        // removes it after the first draw.
        if (handler_ != HostHandler::SetAfterTheFirstDraw) {
            XSetErrorHandler(countError);
        }
        // Windows 4090 wide fill most of an output buffer with one request, leaving a following
        // request to flush it; the rest leaked too, 640x480 never did.
        const std::vector<WindowCase> cases{{4090, 161, false}, {4090, 17, false}, {409, 490, false},
                                            {511, 264, false},  {584, 231, false}, {818, 245, false},
                                            {1022, 580, true},  {640, 480, false}};
        for (const WindowCase& c : cases) {
            for (int round = 0; round < kRounds; ++round) {
                const std::string failure = runRound(c);
                if (!failure.empty()) {
                    return std::to_string(c.width) + "x" + std::to_string(c.height) +
                           (c.windowMode ? " in window mode" : "") + ", round " + std::to_string(round + 1) + ": " +
                           failure;
                }
            }
        }
        return "";
    }

private:
    std::string runRound(const WindowCase& c) {
        const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0,
                                                  static_cast<unsigned>(c.width), static_cast<unsigned>(c.height), 0,
                                                  0, 0);
        // Requests on different connections have no order between them, so the window must exist
        // at the server before the engine or destroyer_ names it.
        XSync(display_, False);
        // The height comes before the width here. X resource ids leave their top three bits clear,
        // so the cast to 32 bits loses nothing.
        const TLVDrawRequest request{{0, 0, c.height, c.width, static_cast<std::int32_t>(window),
                                      c.windowMode ? windowModeRenderer_ : rectangleRenderer_}};
        auto drawing = std::chrono::steady_clock::duration::zero();
        for (int i = 0; i < kDrawsBeforeTheDestruction; ++i) {
            const auto start = std::chrono::steady_clock::now();
            if (!draw_(request)) {
                XDestroyWindow(display_, window);
                XSync(display_, False);
                return "a draw into the live window failed";
            }
            // Overwritten by each draw, so the last one counts and the time spent opening the
            // engine's connection stays out.
            drawing = std::chrono::steady_clock::now() - start;
            // Cleared once per host, not per round: the handler changes a single time and stays
            // for all later sizes.
            if (firstDraw_) {
                firstDraw_ = false;
                if (handler_ == HostHandler::SetAfterTheFirstDraw) {
                    XSetErrorHandler(countError);
                } else if (handler_ == HostHandler::XlibDefaultBackAfterTheFirstDraw) {
                    XSetErrorHandler(nullptr);
                }
            }
        }
        // At a moment within the next two draws, most often while one is under way.
        std::uniform_int_distribution<long long> moment(0, 2 * drawing.count());
        // A last draw of 4 ms gives a delay between 0 and 8 ms.
        const auto delay = std::chrono::steady_clock::duration(moment(random_));
        std::atomic<bool> gone{false};
        // Uses destroyer_ alone, so the two threads do not share a connection. `gone` is set only
        // after XSync() returns, when the server has already handled the destruction.
        std::thread destroying([&] {
            std::this_thread::sleep_for(delay);
            XDestroyWindow(destroyer_, window);
            XSync(destroyer_, False);
            gone = true;
        });
        std::string failure;
        for (int afterwards = 0; afterwards < kDrawsAfterTheDestruction;) {
            // Read before the draw, since a draw that began while the window existed may rightly
            // answer true. If the window goes during the second draw, the loop makes three more
            // and ends after five.
            const bool goneBefore = gone;
            if (draw_(request) && goneBefore) {
                failure = "a draw after the window was gone answered true";
            }
            afterwards += goneBefore ? 1 : 0;
        }
        // The thread refers to locals of this round, so it must end before any return.
        destroying.join();
        if (failure.empty() && engineErrors != 0) {
            failure = std::to_string(engineErrors) + " of the engine's errors reached the host's handler";
        }
        // Left out for Xlib's default handler, which would end the process on the provoked error.
        if (failure.empty() && handler_ != HostHandler::XlibDefaultBackAfterTheFirstDraw) {
            // The host's own failing request still reaches its handler.
            const int before = hostErrors;
            // The window is gone, so mapping it fails at the server, and XSync() waits until that
            // one error has been handed to the handler.
            XMapWindow(display_, window);
            XSync(display_, False);
            if (hostErrors != before + 1) {
                failure = "the host's own error did not reach its handler";
            }
        }
        return failure;
    }

    // Only a reference: the caller's function must outlive the host.
    const std::function<bool(const TLVDrawRequest&)>& draw_;
    const int rectangleRenderer_;
    const int windowModeRenderer_;
    const HostHandler handler_;
    std::mt19937_64 random_;
    Display* display_ = nullptr;
    Display* destroyer_ = nullptr;
    bool firstDraw_ = true;
};

}  // namespace

void runAHostPerHandler(const std::function<std::string(HostHandler)>& host) {
    // This style starts the test program anew for each child, so a child inherits no threads or X
    // connections, but it also runs the code ahead of the EXPECT_EXIT again.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<std::pair<std::string, HostHandler>> handlers{
        {"kept from before the first draw", HostHandler::KeptFromBeforeTheFirstDraw},
        {"set after the first draw", HostHandler::SetAfterTheFirstDraw},
        {"Xlib's default back after the first draw", HostHandler::XlibDefaultBackAfterTheFirstDraw},
    };
    // The X error handler and the counters belong to the whole process, so the cases cannot share
    // one.
    for (const auto& [name, handler] : handlers) {
        EXPECT_EXIT(
            {
                const std::string failure = host(handler);
                std::cerr << failure << std::flush;
                _exit(failure.empty() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << name;
    }
}

std::string drawIntoWindowsThatDie(const std::function<bool(const TLVDrawRequest&)>& draw, int rectangleRenderer,
                                   int windowModeRenderer, HostHandler handler) {
    return Host(draw, rectangleRenderer, windowModeRenderer, handler).run();
}

}  // namespace tlv::test
