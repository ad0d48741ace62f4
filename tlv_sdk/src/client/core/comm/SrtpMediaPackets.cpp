#include "tlv_sdk/src/client/core/comm/SrtpMediaPackets.h"

#include "tlv_sdk/src/common/Log.h"

namespace tlv::comm {

bool protectMediaPacket(netio::SrtpSession& session, netio::NetworkPacket& packet, const std::string& logPrefix) {
    int length = packet.length;
    const int status = session.protect(packet.data, length, packet.capacity - packet.headroom);
    if (status != 0) {
        TLV_LOG_WARN(logPrefix << "Failed to encode media packet; err code: " << status);
        return false;
    }
    packet.length = static_cast<std::uint16_t>(length);
    return true;
}

bool unprotectMediaPacket(netio::SrtpSession& session, std::uint8_t* packet, int& length,
                          const std::string& logPrefix) {
    const int status = session.unprotect(packet, length);
    if (status != 0) {
        TLV_LOG_WARN_LIMITED(logPrefix << "Failed to decode media packet; err code: " << status);
        return false;
    }
    return true;
}

}  // namespace tlv::comm
