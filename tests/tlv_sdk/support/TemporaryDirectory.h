#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tlv::test {

// A directory of its own for one test, removed with everything in it.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tlv-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TemporaryDirectory() { std::filesystem::remove_all(path_); }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    // Creates (or replaces) a file holding `content`; returns its path.
    std::string write(const std::string& name, const std::string& content = {}) const {
        const auto file = path_ / name;
        std::ofstream(file) << content;
        return file.string();
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace tlv::test
