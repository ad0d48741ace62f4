#include "tlv_sdk/src/common/StratelException.h"

#include <gtest/gtest.h>

namespace tlv {
namespace {

TEST(StratelException, TextAloneMeansCodeMinusOne) {
    const StratelException error("Screen capturing is running.");
    EXPECT_EQ(error.code(), -1);
    EXPECT_STREQ(error.what(), "Screen capturing is running.");
}

TEST(StratelException, CopyKeepsTextAndCode) {
    const media::MediaException original("VoiceEngine error", error_code::kVoiceEngineFailed);
    const media::MediaException copy = original;
    EXPECT_EQ(copy.code(), 4005);
    EXPECT_STREQ(copy.what(), "VoiceEngine error");
}

TEST(StratelException, SubclassKeepsCodeWhenCaughtByEachBase) {
    try {
        throw logic::LogicException("Already connected to given scope", error_code::kInvalidState);
    } catch (const PluginException& error) {
        EXPECT_EQ(error.code(), 1001);
    }
    try {
        throw comm::CommunicationException("Too large management packet", error_code::kManagementProtocolError);
    } catch (const StratelException& error) {
        EXPECT_EQ(error.code(), 2007);
        EXPECT_STREQ(error.what(), "Too large management packet");
    }
    try {
        throw media::MediaException("camera timeout", error_code::kNoCamera);
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "camera timeout");
    }
}

TEST(StratelException, BaseIsNotCaughtBySubclassHandlers) {
    bool caughtBySubclass = false;
    bool caughtByBase = false;
    try {
        try {
            throw StratelException("Failed to post data", error_code::kServiceUnreachable);
        } catch (const logic::LogicException&) {
            caughtBySubclass = true;
        } catch (const PluginException&) {
            caughtBySubclass = true;
        }
    } catch (const StratelException& error) {
        caughtByBase = error.code() == 2012;
    }
    EXPECT_FALSE(caughtBySubclass);
    EXPECT_TRUE(caughtByBase);
}

TEST(AuthenticationFailure, StreamerReasonsMapToEngineCodes) {
    struct Case {
        std::int32_t streamerReason;
        std::int32_t engineCode;
    };
    const Case cases[] = {
        {6001, 2004}, {6003, 2011}, {6005, 2003}, {6006, 2003}, {6007, 2003}, {6002, 2007}, {0, 2007}, {6010, 2007},
    };
    for (const Case& c : cases) {
        const comm::CommunicationException error = comm::authenticationFailure(c.streamerReason, "Invalid signature");
        EXPECT_EQ(error.code(), c.engineCode) << "reason " << c.streamerReason;
        EXPECT_STREQ(error.what(), "Failed to authenticate. Invalid signature");
    }
}

TEST(AuthenticationFailure, UnknownReasonWithoutExplanationKeepsBareText) {
    const comm::CommunicationException error = comm::authenticationFailure(42, "");
    EXPECT_EQ(error.code(), 2007);
    EXPECT_STREQ(error.what(), "Failed to authenticate. ");
}

}  // namespace
}  // namespace tlv
