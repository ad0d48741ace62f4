#pragma once

#include "tlv_sdk/src/common/mediapath/timer/DeadlineTimer.h"
#include "tlv_sdk/src/common/mediapath/timer/TimeScale.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>

namespace tlv::netio {

class AsioDeadlineTimer : public DeadlineTimer {
public:
    explicit AsioDeadlineTimer(boost::asio::io_context& ioContext, TimeScale scale = {});
    ~AsioDeadlineTimer() override;

    void start(Handler handler, std::int32_t delayMs) override;
    void cancel() override;
    void setErrorHandler(ErrorHandler handler) override;

private:
    // Outlives the timer object for completions already queued when it is destroyed; the
    // generation tells a current wait from one that was replaced or cancelled meanwhile.
    struct State {
        std::uint64_t generation = 0;
        ErrorHandler errorHandler;
    };

    boost::asio::steady_timer timer_;
    TimeScale scale_;
    std::shared_ptr<State> state_;
};

}  // namespace tlv::netio
