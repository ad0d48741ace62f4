#pragma once

#include "tlv_sdk/src/common/mediapath/timer/TimeScale.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tlv::comm {

// Schedule of a retransmitted request: sent doublings + 1 times with gaps T, 2T, 4T ...,
// then the failure comes finalMultiplier x T after the last send.
struct RetransmissionParams {
    std::uint16_t initialTimeoutMs = 0;  // T
    std::uint8_t doublings = 0;          // N
    std::uint8_t finalMultiplier = 0;    // M
};

// Repeats a request until cancelled or the schedule runs out. Always held by a shared
// pointer; a pending wait keeps the timer alive until it ends.
class RetransmissionTimer : public std::enable_shared_from_this<RetransmissionTimer> {
public:
    using Handler = std::function<void()>;

    static std::shared_ptr<RetransmissionTimer> create(boost::asio::io_context& ioContext,
                                                       netio::TimeScale scale = {});

    RetransmissionTimer(const RetransmissionTimer&) = delete;
    RetransmissionTimer& operator=(const RetransmissionTimer&) = delete;

    // Prefix of the timer's log lines.
    void setName(std::string name) { name_ = std::move(name); }
    void setParams(RetransmissionParams params) { params_ = params; }
    // Sends the request once; called at every tick.
    void setRetransmitHandler(Handler handler) { retransmitHandler_ = std::move(handler); }
    // Called when the schedule has run out.
    void setFailureHandler(Handler handler) { failureHandler_ = std::move(handler); }

    // Cancels a running schedule and starts anew: the first send happens before start returns.
    void start();
    void cancel();
    bool pending() const { return pending_; }

    // Milliseconds to wait after tick `remaining` (doublings down to 0) before the next one.
    static std::int64_t waitAfterTickMs(const RetransmissionParams& params, int remaining);

private:
    RetransmissionTimer(boost::asio::io_context& ioContext, netio::TimeScale scale);

    void onTimer(int remaining, std::uint64_t generation, const boost::system::error_code& error);

    boost::asio::steady_timer timer_;
    netio::TimeScale scale_;
    bool pending_ = false;
    RetransmissionParams params_;
    Handler failureHandler_;
    Handler retransmitHandler_;
    std::string name_;
    // Tells the current schedule from one replaced by start or cancel, including a
    // completion that was already queued when that happened.
    std::uint64_t generation_ = 0;
};

}  // namespace tlv::comm
