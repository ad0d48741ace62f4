#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The XDG data home every test of this executable runs with.
std::filesystem::path testDataHome();

// This process's engine log file.
std::filesystem::path logFilePath();
// The lines of this process's engine log file so far.
std::vector<std::string> logFileLines();
bool logFileContains(const std::string& text);
