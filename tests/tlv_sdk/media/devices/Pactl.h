// pactl against a test's own PulseAudio daemon, and what it lists in short as rows of columns.
#pragma once

#include "tests/tlv_sdk/support/ChildProcess.h"
#include "tests/tlv_sdk/support/PulseAudioDaemon.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tlv::test {

// What pactl printed; the test fails when it fails.
inline std::string pactl(const PulseAudioDaemon& daemon, const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"pactl"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildProcess program(command, daemon.path("pactl.out"));
    EXPECT_EQ(program.waitForExit(), 0) << program.output();
    return program.output();
}

// pactl's short listing (tab-separated columns, a row a line) split up.
inline std::vector<std::vector<std::string>> pactlRows(const std::string& listing) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> row;
        std::istringstream columns(line);
        for (std::string column; std::getline(columns, column, '\t');) {
            row.push_back(column);
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace tlv::test
