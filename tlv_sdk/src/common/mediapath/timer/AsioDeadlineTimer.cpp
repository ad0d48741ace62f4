#include "tlv_sdk/src/common/mediapath/timer/AsioDeadlineTimer.h"

#include "tlv_sdk/src/common/Log.h"

#include <boost/asio/error.hpp>

namespace tlv::netio {

AsioDeadlineTimer::AsioDeadlineTimer(boost::asio::io_context& ioContext, TimeScale scale)
    : timer_(ioContext), scale_(scale), state_(std::make_shared<State>()) {}

AsioDeadlineTimer::~AsioDeadlineTimer() {
    state_.reset();
    timer_.cancel();
}

void AsioDeadlineTimer::start(Handler handler, std::int32_t delayMs) {
    const std::uint64_t generation = ++state_->generation;
    timer_.expires_after(scale_(delayMs));
    timer_.async_wait([weakState = std::weak_ptr<State>(state_), generation,
                       handler = std::move(handler)](const boost::system::error_code& error) {
        auto state = weakState.lock();
        if (!state || state->generation != generation || error == boost::asio::error::operation_aborted) {
            return;
        }
        if (!error) {
            handler();
            return;
        }
        TLV_LOG_ERROR("Consent freshness timer failed: " << error.message());
        if (state->errorHandler) {
            state->errorHandler(error.value());
        }
    });
}

void AsioDeadlineTimer::cancel() {
    ++state_->generation;
    timer_.cancel();
}

void AsioDeadlineTimer::setErrorHandler(ErrorHandler handler) {
    state_->errorHandler = std::move(handler);
}

}  // namespace tlv::netio
