// A synthetic picture drawn over earlier ones is the picture drawn afresh: nothing of the bar or
// the digits it showed before is left, when the bar wraps or the number loses digits.
#include "tlv_sdk/src/client/core/media/camera/SyntheticPicture.h"

#include <gtest/gtest.h>

#include <vector>

namespace tlv::media {
namespace {

struct Sequence {
    const char* what;
    int width;
    int height;
    std::vector<std::uint32_t> counters;
};

TEST(SyntheticPictureTest, DrawnOverEarlierPicturesEqualsDrawnAfresh) {
    const Sequence sequences[] = {
        {"consecutive pictures", 640, 480, {0, 1, 2, 3}},
        {"the bar wraps to the left edge", 640, 480, {78, 79, 80, 81}},
        {"the number gains a digit", 640, 480, {9, 10, 99, 100}},
        {"the number loses digits", 640, 480, {123456, 7}},
        {"rows padded, the bar past the right edge", 322, 40, {38, 39, 40, 0}},
    };
    for (const Sequence& sequence : sequences) {
        SyntheticPicture reused(sequence.width, sequence.height);
        for (const std::uint32_t counter : sequence.counters) {
            reused.draw(counter);
            SyntheticPicture fresh(sequence.width, sequence.height);
            fresh.draw(counter);
            const std::vector<std::uint8_t> expected(fresh.data(), fresh.data() + fresh.length());
            const std::vector<std::uint8_t> drawn(reused.data(), reused.data() + reused.length());
            ASSERT_EQ(drawn, expected) << sequence.what << ", picture " << counter;
        }
    }
}

}  // namespace
}  // namespace tlv::media
