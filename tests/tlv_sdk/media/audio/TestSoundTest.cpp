// The test sound: a file name among the engine's resources, never a path elsewhere.
#include "tlv_sdk/src/client/core/media/audio/TestSound.h"

#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/Utils.h"

#include "tests/tlv_sdk/support/ErrorCode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tlv::media {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh directory with two sounds under resources and one file beside it. The
// resources path is set through a free function and outlives the fixture, so the destructor resets
// it before removing the directory.
class TestSoundTest : public ::testing::Test {
protected:
    TestSoundTest() {
        std::string pattern = (fs::temp_directory_path() / "test-sound-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer rather than a
        // literal, and it returns that same buffer.
        root_ = mkdtemp(pattern.data());
        fs::create_directories(root_ / "resources");
        std::ofstream(root_ / "resources" / "test.wav") << "RIFF";
        std::ofstream(root_ / "resources" / "ring.wav") << "RIFF";
        // This file really exists, so a name that reaches it cannot be turned down merely because
        // nothing is there.
        std::ofstream(root_ / "secret.wav") << "RIFF";
        utils::setResourcesPath((root_ / "resources").string());
    }
    ~TestSoundTest() override {
        utils::setResourcesPath("");
        fs::remove_all(root_);
    }

    fs::path root_;
};

TEST_F(TestSoundTest, NamesAFileAmongTheResources) {
    EXPECT_EQ(resolveTestSound(""), (root_ / "resources" / "test.wav").string());
    EXPECT_EQ(resolveTestSound("ring.wav"), (root_ / "resources" / "ring.wav").string());
}

TEST_F(TestSoundTest, RefusesEveryNameThatLeavesTheResources) {
    const std::string outside = (root_ / "secret.wav").string();
    // Covers climbing out with either kind of slash, an absolute path, the two dot names, and a
    // subdirectory, which is refused although it would stay inside the resources.
    for (const std::string name : {std::string("../secret.wav"), outside, std::string(".."), std::string("."),
                                   std::string("sub/ring.wav"), std::string("..\\secret.wav"),
                                   std::string("ring.wav\0/../../secret.wav", 25)}) {
        // 1002 is the refusal of the name itself; a well-formed name without a file fails with -1
        // instead, so the two causes stay distinguishable.
        EXPECT_EQ(test::codeOf([&] { resolveTestSound(name); }), 1002) << name;
    }
}

TEST_F(TestSoundTest, AMissingSoundFailsWithItsPath) {
    // Caught by hand because both the code and the message matter here: the message has to carry
    // the full path that was looked up.
    try {
        resolveTestSound("missing.wav");
        FAIL() << "a missing file was accepted";
    } catch (const MediaException& failure) {
        EXPECT_EQ(failure.code(), -1);
        EXPECT_EQ(std::string(failure.what()),
                  "The sample audio file is missing. Expected path: " + (root_ / "resources" / "missing.wav").string());
    }
    utils::setResourcesPath("");
    EXPECT_EQ(test::codeOf([] { resolveTestSound(""); }), -1) << "test.wav of the current directory";
}

}  // namespace
}  // namespace tlv::media
