#include "tlv_sdk/src/common/mediapath/ice/AsioLinkOwner.h"

#include "tlv_sdk/src/common/mediapath/timer/AsioDeadlineTimer.h"
#include "tlv_sdk/src/common/mediapath/timer/RetransmissionTimer.h"

namespace tlv::netio {

AsioLinkOwner::AsioLinkOwner(boost::asio::io_context& ioContext, TimeScale scale)
    : ioContext_(ioContext), scale_(scale) {}

std::shared_ptr<comm::RetransmissionTimer> AsioLinkOwner::createRetransmissionTimer() {
    return comm::RetransmissionTimer::create(ioContext_, scale_);
}

std::unique_ptr<DeadlineTimer> AsioLinkOwner::createDeadlineTimer() {
    return std::make_unique<AsioDeadlineTimer>(ioContext_, scale_);
}

}  // namespace tlv::netio
