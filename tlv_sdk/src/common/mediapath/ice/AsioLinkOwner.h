#pragma once

#include "tlv_sdk/src/common/mediapath/ice/LinkOwner.h"
#include "tlv_sdk/src/common/mediapath/timer/TimeScale.h"

namespace tlv::netio {

// Timers on an io_context, running at the given time scale.
class AsioLinkOwner : public LinkOwner {
public:
    explicit AsioLinkOwner(boost::asio::io_context& ioContext, TimeScale scale = {});

    boost::asio::io_context& ioContext() override { return ioContext_; }
    std::shared_ptr<comm::RetransmissionTimer> createRetransmissionTimer() override;
    std::unique_ptr<DeadlineTimer> createDeadlineTimer() override;

private:
    boost::asio::io_context& ioContext_;
    const TimeScale scale_;
};

}  // namespace tlv::netio
