#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace tlv::test {

// Runs a reference script with python3 and returns its output lines; a failing run fails the test.
inline std::vector<std::string> runReferenceScript(const std::string& script, const std::string& arguments) {
    const std::string command = std::string(PYTHON3) + " " + script + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << command;
    std::vector<std::string> lines;
    if (pipe == nullptr) {
        return lines;
    }
    std::array<char, 4096> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
        std::string line(buffer.data());
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return lines;
}

}  // namespace tlv::test
