#pragma once

#include "tlv_sdk/src/common/mediapath/ice/LinkOwner.h"
#include "tlv_sdk/src/common/mediapath/timer/RetransmissionTimer.h"

#include <memory>
#include <vector>

namespace tlv::test {

// Whether a timer has a handler pending; readable after its holder destroyed the timer.
struct ManualTimerArming {
    bool armed = false;
};

// A deadline timer that fires only when the test says so; it records the delays asked for.
class ManualDeadlineTimer : public netio::DeadlineTimer {
public:
    ~ManualDeadlineTimer() override { arming->armed = false; }

    void start(Handler handler, std::int32_t delayMs) override {
        setHandler(std::move(handler));
        delays.push_back(delayMs);
    }
    void cancel() override { setHandler(nullptr); }
    void setErrorHandler(ErrorHandler handler) override { errorHandler_ = std::move(handler); }

    bool armed() const { return arming->armed; }
    // Runs the pending handler as an expiry would.
    void fire() {
        Handler handler = std::move(handler_);
        setHandler(nullptr);
        if (handler) {
            handler();
        }
    }
    void failWith(int code) {
        setHandler(nullptr);
        if (errorHandler_) {
            errorHandler_(code);
        }
    }

    std::vector<std::int32_t> delays;
    // Outlives the timer, for tests of the code that destroys it.
    const std::shared_ptr<ManualTimerArming> arming = std::make_shared<ManualTimerArming>();

private:
    void setHandler(Handler handler) {
        handler_ = std::move(handler);
        arming->armed = static_cast<bool>(handler_);
    }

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
