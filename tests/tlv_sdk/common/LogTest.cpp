#include "tlv_sdk/src/common/Log.h"

#include "tests/tlv_sdk/common/TestDataHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace tlv::logging {
namespace {

namespace fs = std::filesystem;

std::string escapedForRegex(const std::string& text) {
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

std::string printed(SeverityLevel level) {
    std::ostringstream stream;
    stream << level;
    return stream.str();
}

TEST(Log, SeverityNames) {
    EXPECT_EQ(printed(DEBUG), "[DEBUG]");
    EXPECT_EQ(printed(NOTE), "[NOTE ]");
    EXPECT_EQ(printed(WARN), "[WARN ]");
    EXPECT_EQ(printed(ERROR), "[ERROR]");
    EXPECT_EQ(printed(static_cast<SeverityLevel>(7)), "7");
}

TEST(Log, FileGetsNoteAndAboveInRecordFormat) {
    TLV_LOG_DEBUG("debug record " << 1);
    TLV_LOG_NOTE("note record " << 2);
    const int noteLine = __LINE__ - 1;
    TLV_LOG_ERROR("error record");

    const std::vector<std::string> lines = logFileLines();
    const std::regex notePattern("\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{6}\\[0x[0-9a-f]+\\] \\[NOTE \\] - "
                                 "note record 2 \\(" +
                                 escapedForRegex(__FILE__) + ":" + std::to_string(noteLine) + "\\)");
    const std::regex errorPattern(".*\\] \\[ERROR\\] - error record \\(.*LogTest\\.cpp:\\d+\\)");
    bool sawNote = false, sawError = false;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("debug record"), std::string::npos);
        sawNote = sawNote || std::regex_match(line, notePattern);
        sawError = sawError || std::regex_match(line, errorPattern);
    }
    EXPECT_TRUE(sawNote);
    EXPECT_TRUE(sawError);
}

TEST(Log, FileIsPrivateAndNamedByTheTag) {
    TLV_LOG_NOTE("make sure the logger is set up");
    const std::string tag = getLogTag();
    EXPECT_TRUE(std::regex_match(tag, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << tag;
    EXPECT_EQ(getLogTag(), tag);

    struct stat status {};
    ASSERT_EQ(stat((testDataHome() / "Tolvio_v3" / ("log." + tag + ".txt")).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(Log, RemovesOnlyOldTextFiles) {
    const fs::path directory = testDataHome() / "old-logs";
    fs::create_directories(directory / "folder.txt");
    const auto now = fs::file_time_type::clock::now();
    const std::pair<const char*, std::chrono::hours> files[] = {
        {"old.txt", std::chrono::hours(25)}, {"recent.txt", std::chrono::hours(23)}, {"old.dmp", std::chrono::hours(25)}};
    for (const auto& [name, age] : files) {
        std::ofstream(directory / name) << "x";
        fs::last_write_time(directory / name, now - age);
    }
    fs::last_write_time(directory / "folder.txt", now - std::chrono::hours(25));

    removeOldLogs(directory);

    EXPECT_FALSE(fs::exists(directory / "old.txt"));
    EXPECT_TRUE(fs::exists(directory / "recent.txt"));
    EXPECT_TRUE(fs::exists(directory / "old.dmp"));
    EXPECT_TRUE(fs::exists(directory / "folder.txt"));
}

}  // namespace
}  // namespace tlv::logging
