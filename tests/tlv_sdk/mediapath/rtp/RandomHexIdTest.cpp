#include "tlv_sdk/src/common/mediapath/rtp/RandomHexId.h"

#include <gtest/gtest.h>

namespace tlv::utils {
namespace {

TEST(RandomHexId, TwentyLowerCaseHexDigitsAndNeverTheSame) {
    const std::string first = randomHexId();
    EXPECT_EQ(first.size(), 20u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(randomHexId(), first);
}

}  // namespace
}  // namespace tlv::utils
