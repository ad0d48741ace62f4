#include "tlv_sdk/src/common/LogRateLimiter.h"

namespace tlv::logging {

LogRateLimiter::Admission LogRateLimiter::admit(Clock::time_point now) {
    const Clock::rep time = now.time_since_epoch().count();
    Clock::rep start = windowStart_.load(std::memory_order_acquire);
    if ((start == kNoWindow || time - start >= kInterval.count()) &&
        windowStart_.compare_exchange_strong(start, time, std::memory_order_acq_rel)) {
        // This record opens a new window. Records that slip into the old one meanwhile are
        // counted with it.
        const std::uint64_t seen = inWindow_.exchange(1, std::memory_order_acq_rel);
        const std::uint32_t allowed = allowance_.load(std::memory_order_acquire);
        const std::uint64_t held = seen > allowed ? seen - allowed : 0;
        // Still flooding: one record per window. Quiet for a window: the first few again.
        allowance_.store(held > 0 ? 1 : kBurst, std::memory_order_release);
        return {true, held};
    }
    const std::uint64_t position = inWindow_.fetch_add(1, std::memory_order_acq_rel) + 1;
    return {position <= allowance_.load(std::memory_order_acquire), 0};
}

}  // namespace tlv::logging
