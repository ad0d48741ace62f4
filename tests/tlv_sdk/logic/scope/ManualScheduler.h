#pragma once

#include "tlv_sdk/src/client/core/logic/scope/ScopeScheduler.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace tlv::logic::test {

// A scheduler whose time moves only when the test says so; work runs on the test's thread.
class ManualScheduler : public ScopeScheduler {
public:
    void post(std::function<void()> work) override;
    std::uint32_t newTimerId() override;
    void runAfter(std::uint32_t delayMs, std::uint32_t id, std::function<void()> work) override;
    void cancel(std::uint32_t id) override;

    // Runs, in due order, everything due within `ms` from now, moving the clock along.
    void advance(std::uint64_t ms);
    // Delays from now of the pending timed work, soonest first.
    std::vector<std::uint64_t> pendingDelays() const;
    std::uint64_t nowMs() const { return nowMs_; }

private:
    struct Pending {
        std::uint32_t id;
        std::function<void()> work;
    };

    std::uint64_t nowMs_ = 0;
    std::uint32_t lastId_ = 1;
    std::set<std::uint32_t> liveIds_;
    // Equal due times keep the order of scheduling.
    std::multimap<std::uint64_t, Pending> pending_;
};

}  // namespace tlv::logic::test
