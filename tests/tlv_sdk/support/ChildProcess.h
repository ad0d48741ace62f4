#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace tlv::test {

// A program run for a test: stdin stays open (an idle pipe), stdout and stderr go to a file
// that output() reads. Terminated and reaped by stop() or the destructor.
class ChildProcess {
public:
    // `environment`: "NAME=value" entries set for the program on top of the test's own.
    ChildProcess(const std::vector<std::string>& arguments, const std::string& outputFile,
                 const std::vector<std::string>& environment = {});
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool running() const { return pid_ > 0; }
    // The program's process id while it runs, to read its figures under /proc.
    pid_t pid() const { return pid_; }
    // Reaps the program if it ended by itself; how it ended is then in ending().
    bool ended();
    // "exited with status 1", "killed by signal 9 (Killed)", "was stopped"; empty while it runs.
    const std::string& ending() const { return ending_; }
    std::string output() const;
    // Writes the text to the program's stdin; false when it could not be written whole.
    bool write(const std::string& text);
    // Waits for the program to end by itself; its exit status, or -1 when it did not exit normally.
    int waitForExit();
    void stop();

private:
    pid_t pid_ = -1;
    int stdinWrite_ = -1;
    std::string outputFile_;
    std::string ending_;
};

}  // namespace tlv::test
