/*
 * Pins the text given for each transport and media type, and the fallback text for numbers just
 * outside either end of the known values.
 */
#include <gtest/gtest.h>

#include "tlv_sdk/src/client/core/logic/records/MediaTypes.h"

namespace tlv::test {
namespace {

TEST(MediaTransportTypeText, NamesEveryTypeAndFlagsOthers) {
    // Plain ints let the table hold 4 and -1, which have no text of their own; the cast in the
    // loop passes them on as enum values.
    const std::pair<int, const char*> cases[] = {
        {0, "MEDIA_TRANSPORT_TYPE_NOT_CONNECTED"},
        {1, "MEDIA_TRANSPORT_TYPE_UDP_RELAY"},
        {2, "MEDIA_TRANSPORT_TYPE_UDP_P2P"},
        {3, "MEDIA_TRANSPORT_TYPE_TCP_RELAY"},
        {4, "UNKNOWN_TRANSPORT_TYPE"},
        {-1, "UNKNOWN_TRANSPORT_TYPE"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(mediaTransportTypeToString(static_cast<MediaTransportType>(value)), text)
            << value;
    }
}

TEST(MediaTypeText, NamesEveryTypeAndFlagsOthers) {
    const std::pair<int, const char*> cases[] = {
        {0, "audio"}, {1, "video"}, {2, "screen"}, {3, "UNKNOWN_MEDIA_TYPE"}, {-1, "UNKNOWN_MEDIA_TYPE"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(mediaTypeToString(static_cast<MediaType>(value)), text) << value;
    }
}

}  // namespace
}  // namespace tlv::test
