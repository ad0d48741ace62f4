// Raw dumps: capped in size, owner-only whatever the file was before, never through a link.
#include "tlv_sdk/voice/core/PcmFileWriter.h"

#include "tests/tlv_sdk/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tlv::voice {
namespace {

// Writes dumps into a temporary directory and judges them by what the file system reports: sizes
// for the cap, permission bits and an untouched link target for the way files are opened. The
// sizes are read while the writers are still open, so written frames must reach the file without
// waiting for a close.
class PcmFileWriterTest : public ::testing::Test {
protected:
    std::string file(const char* name) const { return (directory_.path() / name).string(); }
    static unsigned mode(const std::string& path) {
        // lstat looks at the path itself and not at a link's target; if it fails, the zeroed
        // status gives mode 0, which matches no expected mode.
        struct stat status {};
        ::lstat(path.c_str(), &status);
        return status.st_mode & 0777;
    }

    test::TemporaryDirectory directory_;
    const std::vector<std::int16_t> frame_ = std::vector<std::int16_t>(160, 1000);  // 10 ms at 16 kHz
};

TEST_F(PcmFileWriterTest, StopsBeforeTheCapAndWritesWithoutOne) {
    PcmFileWriter capped;
    // A frame is 160 samples of 2 bytes, 320 bytes: ten make 3200, and an eleventh would make
    // 3520, past 3300.
    ASSERT_TRUE(capped.open(file("capped.pcm"), 3300));
    PcmFileWriter unlimited;
    ASSERT_TRUE(unlimited.open(file("unlimited.pcm")));
    for (int i = 0; i < 30; ++i) {
        capped.write(frame_, 16000);
        unlimited.write(frame_, 16000);
    }
    EXPECT_EQ(std::filesystem::file_size(file("capped.pcm")), 3200u) << "ten whole frames, the eleventh would pass";
    EXPECT_EQ(std::filesystem::file_size(file("unlimited.pcm")), 30u * 320u);
}

TEST_F(PcmFileWriterTest, AnExistingFileBecomesOwnerOnlyAndALinkIsNotFollowed) {
    const std::string existing = file("mic.pcm");
    std::ofstream(existing) << "old";
    ::chmod(existing.c_str(), 0644);
    PcmFileWriter writer;
    ASSERT_TRUE(writer.open(existing));
    EXPECT_EQ(mode(existing), 0600u);

    const std::string target = file("target");
    std::ofstream(target) << "keep";
    std::filesystem::create_symlink(target, file("link.pcm"));
    PcmFileWriter linked;
    EXPECT_FALSE(linked.open(file("link.pcm")));
    // Still the 4 bytes of "keep": the refused open did not truncate the target either.
    EXPECT_EQ(std::filesystem::file_size(target), 4u);
}

}  // namespace
}  // namespace tlv::voice
