/*
 * Exercises the copy between std::string and the fixed-size TLVString in both directions:
 * writeText has to cut at a whole UTF-8 character and terminate the result, readText has to follow
 * the length field without leaving the body.
 */
#include "tlv_sdk/src/client/bindings/native_api/src/TlvText.h"

#include <cstring>

#include <gtest/gtest.h>

namespace zeb::n_api {
namespace {

struct Cut {
    const char* name;
    std::string text;
    // Expected length in bytes, not characters. Three-byte characters stop at 1706 * 3 = 5118,
    // since one more would reach 5121; with a leading "a", four-byte ones stop at 1 + 1279 * 4 =
    // 5117.
    std::size_t kept;
};

std::string repeated(const std::string& unit, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
        text += unit;
    }
    return text;
}

// Text beyond 5119 bytes is cut before the character that would cross the limit.
TEST(TlvTextTest, WritingCutsLongTextOnACharacterBoundary) {
    const std::vector<Cut> cuts{
        {"short", "scope-1", 7},
        {"exactly full", std::string(5119, 'a'), 5119},
        {"ascii", std::string(20000, 'a'), 5119},
        {"two-byte characters", repeated("\xC3\xA9", 20000), 5118},
        {"three-byte characters", repeated("\xE2\x82\xAC", 20000), 5118},
        {"four-byte characters", "a" + repeated("\xF0\x9F\x98\x80", 20000), 5117},
        {"four-byte character ending at the limit", std::string(5115, 'a') + repeated("\xF0\x9F\x98\x80", 40), 5119},
        {"no UTF-8", std::string(20000, '\x80'), 5119},
    };
    for (const Cut& cut : cuts) {
        TLVString target;
        // The non-zero fill makes the terminator check below meaningful: a '\0' after the text can
        // only come from writeText.
        std::memset(&target, 'x', sizeof target);
        writeText(target, cut.text);
        EXPECT_EQ(target.length, cut.kept) << cut.name;
        EXPECT_EQ(std::string(target.body, target.length), cut.text.substr(0, cut.kept)) << cut.name;
        EXPECT_EQ(target.body[target.length], '\0') << cut.name;
    }
}

TEST(TlvTextTest, ReadingTakesTheLengthButNeverMoreThanTheBody) {
    TLVString text;
    std::memset(&text, 'b', sizeof text);
    text.length = 0;
    EXPECT_EQ(readText(text), "");
    text.length = 3;
    text.body[1] = '\0';
    EXPECT_EQ(readText(text), std::string("b\0b", 3));
    // A length larger than the body, as damaged input could carry; the result is capped at 5120
    // bytes.
    text.length = 6000;
    EXPECT_EQ(readText(text).size(), 5120u);
}

}  // namespace
}  // namespace zeb::n_api
