#include "tests/tlv_sdk/support/ChildProcess.h"

#include "tests/support/ProcessGuard.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace tlv::test {

namespace {

// The test's environment with `overrides` replacing the entries of the same names.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& overrides) {
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('=') + 1);
        bool replaced = false;
        for (const auto& override : overrides) {
            replaced = replaced || override.compare(0, name.size(), name) == 0;
        }
        if (!replaced) {
            merged.push_back(text);
        }
    }
    merged.insert(merged.end(), overrides.begin(), overrides.end());
    return merged;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::string& outputFile,
                           const std::vector<std::string>& environment)
    : outputFile_(outputFile) {
    int stdinPipe[2];
    if (pipe2(stdinPipe, O_CLOEXEC) != 0) {
        return;
    }
    stdinWrite_ = stdinPipe[1];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdinPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<std::string> argumentTexts = arguments;
    std::vector<char*> argv = pointers(argumentTexts);
    std::vector<std::string> environmentTexts = mergedEnvironment(environment);
    std::vector<char*> envp = pointers(environmentTexts);
    // A group of its own, which the process guard kills should the test process die first.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) {
        pid_ = -1;
    }
    process_guard::guardGroup(pid_);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(stdinPipe[0]);
}

ChildProcess::~ChildProcess() {
    stop();
}

std::string ChildProcess::output() const {
    std::ifstream file(outputFile_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool ChildProcess::write(const std::string& text) {
    return stdinWrite_ >= 0 && ::write(stdinWrite_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

bool ChildProcess::ended() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) {
        return pid_ <= 0;
    }
    ending_ = WIFEXITED(status) ? "exited with status " + std::to_string(WEXITSTATUS(status))
                                : "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
                                      strsignal(WTERMSIG(status)) + ")";
    process_guard::releaseGroup(pid_);
    pid_ = -1;
    stop();
    return true;
}

int ChildProcess::waitForExit() {
    int status = 0;
    const bool exited = pid_ > 0 && waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status);
    process_guard::releaseGroup(pid_);
    pid_ = -1;
    stop();
    return exited ? WEXITSTATUS(status) : -1;
}

void ChildProcess::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        ending_ = "was stopped";
        process_guard::releaseGroup(pid_);
        pid_ = -1;
    }
    if (stdinWrite_ >= 0) {
        close(stdinWrite_);
        stdinWrite_ = -1;
    }
}

}  // namespace tlv::test
