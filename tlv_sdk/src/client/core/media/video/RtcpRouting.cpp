/*
 * Sorts a received RTCP packet by kind and names the streams that should get it, delivering
 * nothing itself. The tests run from top to bottom and the first match returns, so a special case
 * has to stand before the general one. Feedback goes to the uplink under an SSRC read from the
 * packet, reports go to the downlink under the sender's SSRC, and a receiver report can go to
 * both.
 */
#include "tlv_sdk/src/client/core/media/video/RtcpRouting.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"

namespace tlv::media::video {
namespace {

constexpr std::size_t kFeedbackHeadSize = 12;
constexpr std::size_t kRembSsrcOffset = 20;
constexpr std::size_t kFeedbackMediaSsrcOffset = 8;
// The first word of an extended report's first block: in a DLRR block, the SSRC it is about.
constexpr std::size_t kXrBlockSsrcOffset = 12;

RtcpDelivery toUplink(std::uint32_t ssrc, bool onlyIfAllowed = true) {
    return {RtcpDelivery::Half::Uplink, ssrc, onlyIfAllowed};
}

RtcpDelivery toDownlink(std::uint32_t ssrc, bool onlyIfAllowed) {
    return {RtcpDelivery::Half::Downlink, ssrc, onlyIfAllowed};
}

}  // namespace

std::vector<RtcpDelivery> routeRtcp(const std::uint8_t* data, std::size_t length, std::uint32_t senderSsrc,
                                    const std::array<std::uint32_t, 3>& localSsrcs) {
    using namespace utils::rtp;
    // Below 12 bytes the type stays 0 and matches neither feedback kind, so the SSRC read at
    // offset 8 lies inside the packet.
    const std::uint8_t type = length >= kFeedbackHeadSize ? data[1] : 0;
    // REMB is itself payload-specific feedback with a media SSRC of 0, so it must be caught before
    // the feedback test; its target is the first SSRC of its own list.
    if (isRemb(data, length)) {
        return {toUplink(readU32(data + kRembSsrcOffset))};
    }
    if (type == kRtcpPayloadFeedback || type == kRtcpTransportFeedback) {
        return {toUplink(readU32(data + kFeedbackMediaSsrcOffset))};
    }
    if (isRtcpReceiverReport(data, length)) {
        // Every downlink stream learns the round trip from it, whoever sent it.
        std::vector<RtcpDelivery> deliveries{toDownlink(senderSsrc, false)};
        if (const auto reported = getReportBlockSsrc(data, length)) {
            deliveries.push_back(toUplink(*reported));
        }
        return deliveries;
    }
    if (isRtcpSenderReport(data, length) || isRtcpAppWithName(data, length, "STAT")) {
        return {toDownlink(senderSsrc, true)};
    }
    if (isRtcpXr(data, length)) {
        if (length < kXrBlockSsrcOffset + 4) {
            return {};
        }
        return {toUplink(readU32(data + kXrBlockSsrcOffset))};
    }
    if (isRtcpAppWithName(data, length, "RRCS")) {
        // The streamer's report covers every local stream.
        return {toUplink(localSsrcs[0], false), toUplink(localSsrcs[1], false), toUplink(localSsrcs[2], false)};
    }
    return {};
}

}  // namespace tlv::media::video
