/*
 * Connects a channel to the application's transport and feeds received RTP packets into it. A
 * channel has one transport at a time, so replacing it means deregistering the old one first.
 */
#include "tlv_sdk/voice/interfaces/SubInterfaces.h"

namespace tlv::voice {

int VoENetworkImpl::RegisterExternalTransport(int id, Transport& transport) {
    return withChannel(id, [&](Channel& channel) {
        if (channel.hasTransport()) {
            return core_.fail(error::kWrongState, "channel " + std::to_string(id) + " already has a transport");
        }
        // Only the address is stored, so the transport must outlive its registration.
        channel.setTransport(&transport);
        return 0;
    });
}

int VoENetworkImpl::DeRegisterExternalTransport(int id) {
    return withChannel(id, [&](Channel& channel) {
        // StartSend refuses a channel without a transport, so taking the transport away also ends
        // sending. The devices are updated last, once the channel no longer sends.
        channel.stopSend();
        channel.setTransport(nullptr);
        core_.updateDevices();
        return 0;
    });
}

int VoENetworkImpl::ReceivedRTPPacket(int id, const void* data, std::size_t length) {
    return withChannel(id, [&](Channel& channel) {
        if (data == nullptr || !channel.receivedRtp(static_cast<const std::uint8_t*>(data), length)) {
            return core_.fail(error::kInvalidArgument, "channel " + std::to_string(id) + " cannot decode a received packet");
        }
        return 0;
    });
}

}  // namespace tlv::voice
