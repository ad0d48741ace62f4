#pragma once

#include "tlv_sdk/src/common/mediapath/ice/LinkOwner.h"
#include "tlv_sdk/src/common/mediapath/timer/RetransmissionTimer.h"

#include <memory>
#include <vector>

namespace tlv::test {

// A deadline timer that fires only when the test says so; it records the delays asked for.
class ManualDeadlineTimer : public netio::DeadlineTimer {
public:
    void start(Handler handler, std::int32_t delayMs) override {
        handler_ = std::move(handler);
        delays.push_back(delayMs);
    }
    void cancel() override { handler_ = nullptr; }
    void setErrorHandler(ErrorHandler handler) override { errorHandler_ = std::move(handler); }

    bool armed() const { return static_cast<bool>(handler_); }
    // Runs the pending handler as an expiry would.
    void fire() {
        Handler handler = std::move(handler_);
        handler_ = nullptr;
        if (handler) {
            handler();
        }
    }
    void failWith(int code) {
        handler_ = nullptr;
        if (errorHandler_) {
            errorHandler_(code);
        }
    }

    std::vector<std::int32_t> delays;

private:
    Handler handler_;
    ErrorHandler errorHandler_;
};

// Hands out manual deadline timers (the test keeps pointers to them) and real retransmission
// timers on the io_context.
class ManualLinkOwner : public netio::LinkOwner {
public:
    explicit ManualLinkOwner(boost::asio::io_context& ioContext) : ioContext_(ioContext) {}

    boost::asio::io_context& ioContext() override { return ioContext_; }
    std::shared_ptr<comm::RetransmissionTimer> createRetransmissionTimer() override {
        return comm::RetransmissionTimer::create(ioContext_);
    }
    std::unique_ptr<netio::DeadlineTimer> createDeadlineTimer() override {
        auto timer = std::make_unique<ManualDeadlineTimer>();
        lastTimer = timer.get();
        timers.push_back(timer.get());
        return timer;
    }

    ManualDeadlineTimer* lastTimer = nullptr;
    // Every timer handed out, in order; they live as long as their holders.
    std::vector<ManualDeadlineTimer*> timers;

private:
    boost::asio::io_context& ioContext_;
};

}  // namespace tlv::test
