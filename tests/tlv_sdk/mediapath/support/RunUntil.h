#pragma once

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>

namespace tlv::test {

// Runs handlers of ioContext until done() holds; false when that takes longer than limit
// (a safety net for a broken test, never a timing assertion).
inline bool runUntil(boost::asio::io_context& ioContext, const std::function<bool()>& done,
                     std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    ioContext.restart();
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        ioContext.run_one_for(std::chrono::milliseconds(10));
        ioContext.restart();
    }
    return true;
}

}  // namespace tlv::test
