#pragma once

#include <cstdint>

namespace tlv::media {

// One statistics sample of one media stream. Members that only some kinds of
// stream fill are noted; everything a writer leaves alone stays 0.
struct MediaStats {
    std::int64_t userId = 0;
    std::int64_t ssrc = 0;
    std::int32_t mediaKind = 0;  // 0 audio, anything else video
    std::int32_t direction = 0;  // 0 uplink (sent), anything else downlink (received)
    std::int64_t timestamp = 0;  // microseconds since 1970
    std::int32_t netBps = 0;
    std::int64_t timeA = 0;  // microseconds; reported to the streamer only
    std::int32_t fractionLoss = 0;
    std::int32_t rtt = 0;
    std::int32_t cumulativePacketLoss = 0;
    std::int32_t interarrivalJitter = 0;
    std::int32_t layer = 0;           // video
    std::int32_t maxJitter = 0;       // audio downlink
    std::int32_t fps = 0;             // video
    std::int32_t audioDelay = 0;      // audio downlink
    std::int64_t processingTime = 0;  // video
    std::int32_t width = 0;           // video
    std::int32_t height = 0;          // video
    std::int32_t avOffset = 0;        // video downlink
    std::int32_t totalKbps = 0;       // video uplink
    std::int32_t cpu = 0;             // video uplink
    std::int32_t totalCpu = 0;        // video uplink
    std::int32_t psnr = 0;            // video uplink
    std::int64_t downlinkTime = 0;    // video downlink, microseconds; reported to the streamer only
    std::int64_t timeB = 0;           // uplink, microseconds; reported to the streamer only
    std::int32_t valueA = 0;          // downlink; reported to the streamer only
    std::int32_t valueB = 0;          // downlink; reported to the streamer only
    std::int32_t queueDelay = 0;      // video uplink
    std::int32_t quality = 0;         // video uplink
    std::int32_t valueC = 0;          // video uplink; reported to the streamer only
    std::int32_t valueD = 0;          // video uplink; reported to the streamer only
};

}  // namespace tlv::media
