#pragma once

#include "tlv_sdk/src/common/Log.h"

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <string>

namespace tlv::comm {

// When a silent connection is checked and when it counts as lost.
struct KeepAliveSchedule {
    std::chrono::milliseconds firstDelay = std::chrono::seconds(10);  // silence before the first check
    std::chrono::milliseconds interval = std::chrono::seconds(5);     // between checks
    int maximumMissed = 4;  // expiry when the timer fires with maximumMissed + 1 checks sent
};

// Watches a connection for silence: data pushes the deadline back; silence makes it ask its
// owner for checks at a fixed interval, and too many unanswered checks expire the connection.
// No lock: every call must run on the io_context's thread.
template <typename Timer>
class TransportKeepAliveImpl {
public:
    using Hook = std::function<void()>;
    // (silent, 1, text): the connection fell silent (1) or data came back (0).
    using StatusObserver = std::function<void(int silent, int, const std::string& text)>;

    explicit TransportKeepAliveImpl(boost::asio::io_context& ioContext, KeepAliveSchedule schedule = {})
        : timer_(ioContext), schedule_(schedule) {}
    ~TransportKeepAliveImpl() { stop(); }

    TransportKeepAliveImpl(const TransportKeepAliveImpl&) = delete;
    TransportKeepAliveImpl& operator=(const TransportKeepAliveImpl&) = delete;

    void setHooks(Hook sendCheck, Hook expired) {
        sendCheck_ = std::move(sendCheck);
        expired_ = std::move(expired);
    }
    void setStatusObserver(StatusObserver observer) { statusObserver_ = std::move(observer); }

    void start() {
        started_ = true;
        arm(schedule_.firstDelay);
    }

    void dataReceived() {
        if (count_ > 1 && statusObserver_)
            statusObserver_(0, 1, "connection restored");
        count_ = 0;
        // Before start there is nothing to watch yet.
        if (started_)
            arm(schedule_.firstDelay);
    }

    void stop() {
        started_ = false;
        boost::system::error_code error;
        timer_.cancel(error);
        if (error)
            TLV_LOG_WARN("Canceled timer with error " << error.message());
    }

private:
    void arm(std::chrono::milliseconds delay) {
        timer_.expires_after(delay);
        // A cancelled wait may still be queued after this object is gone: it must not touch it.
        timer_.async_wait([this](const boost::system::error_code& error) {
            if (error != boost::asio::error::operation_aborted)
                onTimer(error);
        });
    }

    void onTimer(const boost::system::error_code& error) {
        // An expiry already queued when stop() ran.
        if (!started_)
            return;
        if (error) {
            TLV_LOG_ERROR("Heartbeat timer failed: " << error.message());
            return;
        }
        if (count_ == schedule_.maximumMissed + 1) {
            TLV_LOG_ERROR("Connection expired after " << count_ << " keepalives sent");
            if (expired_)
                expired_();
            return;
        }
        if (count_ == 1 && statusObserver_)
            statusObserver_(1, 1, "Can't get any data from streamer or peer");
        if (sendCheck_)
            sendCheck_();
        arm(schedule_.interval);
        ++count_;
    }

    Timer timer_;
    Hook sendCheck_;
    Hook expired_;
    StatusObserver statusObserver_;
    KeepAliveSchedule schedule_;
    int count_ = 0;
    bool started_ = false;
};

using TransportKeepAlive = TransportKeepAliveImpl<boost::asio::steady_timer>;

}  // namespace tlv::comm
