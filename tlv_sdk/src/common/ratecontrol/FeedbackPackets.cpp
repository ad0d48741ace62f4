#include "tlv_sdk/src/common/ratecontrol/FeedbackPackets.h"

#include "tlv_sdk/src/common/ratecontrol/RembRate.h"
#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

namespace tlv::media {

RembPacket buildRembPacket(std::uint32_t senderSsrc, std::uint32_t mediaSsrc, std::uint64_t rateBitsPerSecond) {
    RembPacket packet{0x8F, 206, 0, 5};  // V=2, FMT 15 (application layer feedback), PSFB, 6 words
    tlv::utils::rtp::writeU32(packet.data() + 4, senderSsrc);
    // Bytes 8-11: media SSRC 0, the stream is named in the SSRC list below.
    packet[12] = 'R';
    packet[13] = 'E';
    packet[14] = 'M';
    packet[15] = 'B';
    packet[16] = 1;  // number of SSRCs
    RembRate::fromBitsPerSecond(rateBitsPerSecond).writeField(packet.data() + 17);
    tlv::utils::rtp::writeU32(packet.data() + 20, mediaSsrc);
    return packet;
}

RrcsPacket buildRrcsPacket(std::uint32_t senderSsrc, std::int32_t value) {
    RrcsPacket packet{0x80, 204, 0, 3};  // V=2, subtype 0, APP, 4 words
    tlv::utils::rtp::writeU32(packet.data() + 4, senderSsrc);
    packet[8] = 'R';
    packet[9] = 'R';
    packet[10] = 'C';
    packet[11] = 'S';
    tlv::utils::rtp::writeU32(packet.data() + 12, static_cast<std::uint32_t>(value));
    return packet;
}

}  // namespace tlv::media
