#include "tlv_sdk/src/common/PropertyKey.h"
#include "tlv_sdk/src/common/StratelException.h"

#include <gtest/gtest.h>

namespace tlv::logic {
namespace {

TEST(PropertyKeyTest, DottedKeysSplitIntoSections)
{
    using Sections = std::vector<std::string>;
    EXPECT_EQ(propertyKeySections("video.encoder.maxBitrate"), (Sections{"video", "encoder", "maxBitrate"}));
    EXPECT_EQ(propertyKeySections("audio"), (Sections{"audio"}));

    for (const std::string key : {"", ".", "video.", ".video", "video..fps"}) {
        SCOPED_TRACE(key);
        try {
            propertyKeySections(key);
            ADD_FAILURE() << "accepted";
        } catch (const LogicException &error) {
            EXPECT_STREQ(error.what(), "Empty section in key");
            EXPECT_EQ(error.code(), 1002);
        }
    }
}

}  // namespace
}  // namespace tlv::logic
