#include "tests/tlv_sdk/library/HostProbe.h"

#include <chrono>
#include <limits>

namespace tlv::test {

namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
// An X resource id no client was given.
constexpr std::int32_t kMissingWindow = 0x3ffffff0;

}  // namespace

const std::vector<DrawCase>& drawCases() {
    // Sides multiplied in 32 bits wrap round to a small buffer (46341 square, 65536 square) or a
    // failed allocation (30000 square): every one is refused alike, before any buffer is sized.
    static const std::vector<DrawCase> cases{
        {"quarter of the preview", 0, 0, 240, 320, 0, true},
        {"largest side", 0, 0, 1, 16384, 0, true},
        {"no area", 0, 0, 0, 0, 0, false},
        {"negative", 0, 0, -48, -64, 0, false},
        {"upside down", 48, 64, 0, 0, 0, false},
        {"one over the largest side", 0, 0, 1, 16385, 0, false},
        {"30000 square", 0, 0, 30000, 30000, 0, false},
        {"46341 square", 0, 0, 46341, 46341, 0, false},
        {"65536 square", 0, 0, 65536, 65536, 0, false},
        {"largest int", 0, 0, kMax, kMax, 0, false},
        {"whole int range", kMin, kMin, kMax, kMax, 0, false},
        {"missing window", 0, 0, 48, 64, kMissingWindow, true},
        {"missing window, 46341 square", 0, 0, 46341, 46341, kMissingWindow, false},
    };
    return cases;
}

TLVDrawRequest drawRequest(const DrawCase& c, int rendererId) {
    return TLVDrawRequest{{c.top, c.left, c.bottom, c.right, c.target, rendererId}};
}

void Repaints::count(void* opaque, std::int32_t) {
    auto* self = static_cast<Repaints*>(opaque);
    std::lock_guard<std::mutex> lock(self->mutex_);
    ++self->count_;
    self->changed_.notify_all();
}

bool Repaints::waitForFirst() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return count_ > 0; });
}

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
