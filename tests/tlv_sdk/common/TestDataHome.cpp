// Points the engine's data directory at a throw-away folder for the whole test run,
// before anything logs.
#include "tests/tlv_sdk/common/TestDataHome.h"

#include "tlv_sdk/src/common/Log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {
std::filesystem::path dataHome;

class DataHomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tlv_common_tests.XXXXXX").string();
        dataHome = mkdtemp(pattern.data());
        setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dataHome, ignored);
    }
};

const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new DataHomeEnvironment);
}  // namespace

std::filesystem::path testDataHome() { return dataHome; }

std::filesystem::path logFilePath() {
    return dataHome / "Tolvio_v3" / ("log." + tlv::logging::getLogTag() + ".txt");
}

std::vector<std::string> logFileLines() {
    std::ifstream file(logFilePath());
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

bool logFileContains(const std::string& text) {
    for (const std::string& line : logFileLines()) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}
