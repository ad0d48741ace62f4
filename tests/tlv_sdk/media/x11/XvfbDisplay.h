#pragma once

#include <memory>
#include <string>

#include "tests/support/GuardedProcess.h"

namespace tlv::test {

// An X server of the test's own (Xvfb, one 24-bit screen), optionally with openbox managing
// its windows. DISPLAY names it while the object lives; both programs stop with the object,
// and with the test process however it ends.
class XvfbDisplay {
public:
    XvfbDisplay(int width, int height, bool withWindowManager);
    ~XvfbDisplay();

    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // Empty when the server (or the window manager asked for) did not come up.
    const std::string& failure() const { return failure_; }

private:
    bool waitForWindowManager();

    std::unique_ptr<GuardedProcess> server_;
    std::unique_ptr<GuardedProcess> windowManager_;
    std::string failure_;
};

}  // namespace tlv::test
