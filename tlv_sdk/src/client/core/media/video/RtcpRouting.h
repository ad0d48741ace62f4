#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tlv::media::video {

// One destination of an RTCP packet received on the video link.
struct RtcpDelivery {
    enum class Half { Uplink, Downlink };

    Half half = Half::Uplink;
    // Uplink: the local stream the packet is about; downlink: the packet's sender.
    std::uint32_t ssrc = 0;
    // Delivered only when the SSRC is a local one or that of an allowed sender.
    bool onlyIfAllowed = true;
};

// Sorts an RTCP packet from `senderSsrc` between the sending half (feedback on the local
// streams) and the receiving half (reports of the remote senders); `localSsrcs` are camera
// high, camera low and screen. No deliveries: the packet is dropped.
std::vector<RtcpDelivery> routeRtcp(const std::uint8_t* data, std::size_t length, std::uint32_t senderSsrc,
                                    const std::array<std::uint32_t, 3>& localSsrcs);

}  // namespace tlv::media::video
