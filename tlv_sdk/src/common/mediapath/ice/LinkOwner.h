#pragma once

#include "tlv_sdk/src/common/mediapath/timer/DeadlineTimer.h"

#include <boost/asio/io_context.hpp>

#include <memory>

namespace tlv::comm {
class RetransmissionTimer;
}

namespace tlv::netio {

// What a media link gives the ICE checks and consent freshness that run on it: the
// io_context of its thread and the timers on it.
class LinkOwner {
public:
    virtual boost::asio::io_context& ioContext() = 0;
    virtual std::shared_ptr<comm::RetransmissionTimer> createRetransmissionTimer() = 0;
    virtual std::unique_ptr<DeadlineTimer> createDeadlineTimer() = 0;
    virtual ~LinkOwner() = default;
};

}  // namespace tlv::netio
