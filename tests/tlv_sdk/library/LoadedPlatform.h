/*
 * Gives each test a platform made from zeroed options through the library's own exports; a failed
 * init ends the test in SetUp, before its body runs.
 */
#pragma once

#include <cstring>

#include <gtest/gtest.h>

#include "tests/tlv_sdk/library/LoadedEngine.h"
#include "tlv_sdk/include/tlv_api.h"

namespace tlv::test {

// A platform of the loaded library, released when the test ends.
class LoadedPlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&options, 0, sizeof options);
        // The callback stores the handle through &platform and the assertion reads it straight
        // afterwards, so init has to answer before it returns.
        TLV_EXPORT(tlv_init_platform)
        (
            [](void* opaque, const TLVError* error, TLVPlatformHandle handle) {
                *static_cast<TLVPlatformHandle*>(opaque) = error->code == 0 ? handle : nullptr;
            },
            &options, &platform);
        ASSERT_NE(platform, nullptr);
    }
    void TearDown() override {
        // TearDown also runs after a fatal failure in SetUp, when there is no handle to release.
        if (platform != nullptr) {
            EXPECT_EQ(TLV_EXPORT(tlv_release_platform)(platform), 0);
        }
    }

    TLVInitOptions options;
    TLVPlatformHandle platform = nullptr;
};

}  // namespace tlv::test
