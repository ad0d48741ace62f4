/*
 * Opens a platform over the fake plug-in before each test and releases it afterwards. The plug-in
 * is one instance shared by the tests, so SetUp() resets it before the platform is created. During
 * a test, answer() and fail() build the plug-in's reply to a request, matched by its id.
 */
#include "tests/tlv_sdk/native_api/CApiFixture.h"

#include <cstring>

namespace tlv::test {

namespace {

void initCallback(void* opaque, const TLVError* error, TLVPlatformHandle platform) {
    ASSERT_EQ(error->code, 0) << textOf(error->message);
    *static_cast<TLVPlatformHandle*>(opaque) = platform;
}

}  // namespace

void CApiTest::SetUp() {
    plugin.reset();
    TLVInitOptions options;
    std::memset(&options, 0, sizeof options);
    // Zeroed options name no configuration to fetch, so the callback runs inside this call and
    // `platform` can be checked right after it.
    tlv_init_platform(&initCallback, &options, &platform);
    ASSERT_NE(platform, nullptr);
}

void CApiTest::TearDown() {
    if (platform != nullptr) {
        EXPECT_EQ(tlv_release_platform(platform), 0);
    }
}

void CApiTest::answer(const std::string& id, const std::string& result) {
    plugin.respond(R"({"errorCode":0,"errorMessage":"","id":")" + id + R"(","result":)" + result +
                   R"(,"status":true})" + "\n");
}

void CApiTest::fail(const std::string& id, int code, const std::string& message) {
    // The message is inserted without escaping, so it must not contain quotes or backslashes.
    plugin.respond(R"({"errorCode":)" + std::to_string(code) + R"(,"errorMessage":")" + message + R"(","id":")" +
                   id + R"(","result":null,"status":false})" + "\n");
}

}  // namespace tlv::test
