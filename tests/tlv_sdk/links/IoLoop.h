#pragma once

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>

namespace tlv::test {

// Runs the io_context's handlers until `done` holds; false when it still does not after a
// generous wait (only a fault takes that long).
inline bool runUntil(boost::asio::io_context& ioContext, const std::function<bool()>& done,
                     std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        ioContext.restart();
        ioContext.run_one_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace tlv::test
