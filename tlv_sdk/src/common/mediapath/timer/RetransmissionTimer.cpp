#include "tlv_sdk/src/common/mediapath/timer/RetransmissionTimer.h"

#include "tlv_sdk/src/common/Log.h"

#include <boost/asio/error.hpp>

namespace tlv::comm {

std::shared_ptr<RetransmissionTimer> RetransmissionTimer::create(boost::asio::io_context& ioContext,
                                                                 netio::TimeScale scale) {
    return std::shared_ptr<RetransmissionTimer>(new RetransmissionTimer(ioContext, scale));
}

RetransmissionTimer::RetransmissionTimer(boost::asio::io_context& ioContext, netio::TimeScale scale)
    : timer_(ioContext), scale_(scale) {}

std::int64_t RetransmissionTimer::waitAfterTickMs(const RetransmissionParams& params, int remaining) {
    const std::int64_t multiplier =
        remaining == 0 ? params.finalMultiplier : std::int64_t{1} << (params.doublings - remaining);
    return multiplier * params.initialTimeoutMs;
}

void RetransmissionTimer::start() {
    const auto keepAlive = shared_from_this();  // the first send may drop the owner's reference
    cancel();
    onTimer(params_.doublings, generation_, {});
}

void RetransmissionTimer::cancel() {
    ++generation_;
    pending_ = false;
    timer_.cancel();
}

void RetransmissionTimer::onTimer(int remaining, std::uint64_t generation,
                                  const boost::system::error_code& error) {
    if (error == boost::asio::error::operation_aborted || generation != generation_) {
        return;
    }
    pending_ = false;
    if (error) {
        TLV_LOG_ERROR("[" << name_ << "] Error in retransmission timer: " << error.message());
        return;
    }
    // Handlers run from copies: they may replace the timer's handlers or drop their owner.
    if (remaining < 0) {
        if (const Handler failure = failureHandler_) {
            failure();
        }
        return;
    }
    if (const Handler retransmit = retransmitHandler_) {
        retransmit();
    }
    if (generation != generation_) {
        return;  // the handler restarted or cancelled the schedule
    }
    pending_ = true;
    timer_.expires_after(scale_(waitAfterTickMs(params_, remaining)));
    timer_.async_wait([self = shared_from_this(), remaining, generation](const boost::system::error_code& ec) {
        self->onTimer(remaining - 1, generation, ec);
    });
}

}  // namespace tlv::comm
