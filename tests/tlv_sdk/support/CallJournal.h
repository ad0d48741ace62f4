#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace tlv::test {

// Calls that test doubles saw, as text in the order they came, from any thread; several
// doubles may share one journal so that a test sees their calls' order across them.
class CallJournal {
public:
    void add(std::string call);
    std::vector<std::string> calls() const;
    // The calls that start with one of `prefixes`, in order.
    std::vector<std::string> callsStartingWith(const std::vector<std::string> &prefixes) const;
    int count(const std::string &prefix) const;
    // Waits until a call starting with `prefix` was made; false after a generous limit.
    bool waitFor(const std::string &prefix) const;
    // Waits until `count` calls starting with `prefix` were made; false after the same limit.
    bool waitForCount(const std::string &prefix, int count) const;
    void clear();

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> calls_;
};

}  // namespace tlv::test
