#pragma once

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/tlv_sdk/native_api/CApiRecorder.h"
#include "tests/tlv_sdk/native_api/FakePlugin.h"
#include "tests/tlv_sdk/support/CallJournal.h"
#include "tlv_sdk/include/tlv_api.h"

namespace tlv::test {

// A platform created over the fake plug-in, released when the test ends.
class CApiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Answers request `id` of the fake with a success carrying `result` (JSON text).
    void answer(const std::string& id, const std::string& result);
    void fail(const std::string& id, int code, const std::string& message);

    FakePlugin& plugin = FakePlugin::instance();
    TLVPlatformHandle platform = nullptr;
    Recorder recorder;
};

}  // namespace tlv::test
