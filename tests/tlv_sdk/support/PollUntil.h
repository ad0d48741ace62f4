#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tlv::test {

// Checks `condition` every few milliseconds until it holds; false when that takes longer
// than `limit` (a safety net for a broken test, never a timing assertion).
inline bool pollUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace tlv::test
