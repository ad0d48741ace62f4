// How the set of receivers of the local video decides its protection.
#include "tlv_sdk/src/client/core/media/video/ReceiverCoding.h"

#include <gtest/gtest.h>

namespace tlv::media::video {
namespace {

// Error correction needs exactly one receiver, and an unflagged one. A single flagged receiver
// switches redundant encoding off for everybody, while an empty set keeps it on.
TEST(ReceiverCoding, OnePlainReceiverGetsErrorCorrectionAndFlaggedReceiversNoRedundancy) {
    struct Case {
        const char* receivers;
        std::map<std::int64_t, bool> flags;
        // Filled in the order fec, redundantEncoding: {false, true} for two plain receivers means
        // no error correction but redundant encoding.
        ReceiverCoding expected;
    };
    const Case cases[] = {
        {"nobody", {}, {false, true}},
        {"one plain", {{1, false}}, {true, true}},
        {"two plain", {{1, false}, {2, false}}, {false, true}},
        {"one flagged", {{1, true}}, {false, false}},
        {"a plain and a flagged", {{1, false}, {2, true}}, {false, false}},
    };
    for (const Case& check : cases) {
        SCOPED_TRACE(check.receivers);
        const ReceiverCoding coding = codingForReceivers(check.flags);
        EXPECT_EQ(coding.fec, check.expected.fec);
        EXPECT_EQ(coding.redundantEncoding, check.expected.redundantEncoding);
    }
}

}  // namespace
}  // namespace tlv::media::video
