#include "tests/tlv_sdk/support/CallJournal.h"

#include <chrono>

namespace tlv::test {

namespace {

bool startsWith(const std::string &call, const std::string &prefix) { return call.rfind(prefix, 0) == 0; }

}  // namespace

void CallJournal::add(std::string call)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
    changed_.notify_all();
}

std::vector<std::string> CallJournal::calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<std::string> CallJournal::callsStartingWith(const std::vector<std::string> &prefixes) const
{
    std::vector<std::string> found;
    for (const std::string &call : calls()) {
        for (const std::string &prefix : prefixes) {
            if (startsWith(call, prefix)) {
                found.push_back(call);
                break;
            }
        }
    }
    return found;
}

int CallJournal::count(const std::string &prefix) const
{
    return static_cast<int>(callsStartingWith({prefix}).size());
}

bool CallJournal::waitFor(const std::string &prefix) const { return waitForCount(prefix, 1); }

bool CallJournal::waitForCount(const std::string &prefix, int count) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&]() {
        int found = 0;
        for (const std::string &call : calls_) {
            if (startsWith(call, prefix))
                ++found;
        }
        return found >= count;
    });
}

void CallJournal::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

}  // namespace tlv::test
