#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tlv_sdk/include/tlv_api.h"

// What a host outside the engine tries on both faces of the library, the plug-in entry points
// and the C API, and what either must answer.
namespace tlv::test {

// A drawing request for a renderer drawing a camera preview into a rectangle (top, left,
// bottom, right) of `target`, and whether it is drawn (1, true) or refused (0, false).
struct DrawCase {
    std::string name;
    std::int32_t top, left, bottom, right;
    std::int32_t target;
    bool drawn;
};
const std::vector<DrawCase>& drawCases();
TLVDrawRequest drawRequest(const DrawCase& c, int rendererId);

// Counts the repaint calls of a window renderer: one for each frame its sink receives.
class Repaints {
public:
    static void count(void* opaque, std::int32_t value);
    // False when no frame came within a generous limit.
    bool waitForFirst();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// A property value a host sets, and whether it is refused as "Invalid value for property <key>".
struct PropertyCase {
    std::string key;
    std::string value;
    bool refused;
};
const std::vector<PropertyCase>& propertyCases();

}  // namespace tlv::test
