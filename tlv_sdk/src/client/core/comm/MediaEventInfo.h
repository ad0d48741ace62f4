#pragma once

#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "tlv_sdk/src/client/core/logic/records/MediaTypes.h"

namespace tlv::comm {

// Statistics of one stream as they travel to the streamer, value by value as in the
// wire records. Times are seconds, rates kbps (see StatsUnits.h).
struct VideoUplinkStatsInfo {
    std::uint32_t ssrc = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t layer = 0;
    std::uint32_t netKbps = 0;
    std::uint32_t totalKbps = 0;
    std::uint32_t cpu = 0;
    std::uint32_t totalCpu = 0;
    std::uint32_t fps = 0;
    std::uint32_t psnr = 0;
    std::uint32_t rtt = 0;
    std::uint32_t cumulativePacketLoss = 0;
    std::uint32_t fractionLoss = 0;
    std::uint32_t queueDelay = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t processorKbps = 0;
    std::uint32_t interarrivalJitter = 0;
    std::uint32_t processorValue = 0;
    std::uint32_t lastReportTime = 0;
    std::uint32_t processorTime = 0;

    auto tie() const {
        return std::tie(ssrc, timestamp, layer, netKbps, totalKbps, cpu, totalCpu, fps, psnr, rtt,
                        cumulativePacketLoss, fractionLoss, queueDelay, width, height,
                        processorKbps, interarrivalJitter, processorValue, lastReportTime,
                        processorTime);
    }
    bool operator==(const VideoUplinkStatsInfo& other) const { return tie() == other.tie(); }
};

struct VideoDownlinkStatsInfo {
    std::int64_t userId = 0;
    std::uint32_t ssrc = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t layer = 0;
    std::uint32_t netKbps = 0;
    std::uint32_t fps = 0;
    std::uint32_t cumulativePacketLoss = 0;
    std::uint32_t fractionLoss = 0;
    std::uint32_t downlinkValue10 = 0;  // sent as it is; the publisher leaves it 0
    std::int32_t avOffset = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t recoveryPercent2 = 0;
    std::uint32_t recoveryPercent1 = 0;
    std::uint32_t interarrivalJitter = 0;
    std::uint32_t lastReportTime = 0;
    std::uint32_t recoveryReportTime = 0;

    auto tie() const {
        return std::tie(userId, ssrc, timestamp, layer, netKbps, fps, cumulativePacketLoss,
                        fractionLoss, downlinkValue10, avOffset, width, height, recoveryPercent2,
                        recoveryPercent1, interarrivalJitter, lastReportTime, recoveryReportTime);
    }
    bool operator==(const VideoDownlinkStatsInfo& other) const { return tie() == other.tie(); }
};

struct AudioUplinkStatsInfo {
    std::uint32_t ssrc = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t netKbps = 0;
    std::uint32_t rtt = 0;
    std::uint32_t cumulativePacketLoss = 0;
    std::uint32_t fractionLoss = 0;
    std::uint32_t uplinkValue7 = 0;  // nothing fills it; travels as 0
    std::uint32_t lastReportTime = 0;

    auto tie() const {
        return std::tie(ssrc, timestamp, netKbps, rtt, cumulativePacketLoss, fractionLoss,
                        uplinkValue7, lastReportTime);
    }
    bool operator==(const AudioUplinkStatsInfo& other) const { return tie() == other.tie(); }
};

struct AudioDownlinkStatsInfo {
    std::int64_t userId = 0;
    std::uint32_t ssrc = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t netKbps = 0;
    std::uint32_t cumulativePacketLoss = 0;
    std::uint32_t fractionLoss = 0;
    std::uint32_t audioDelay = 0;
    std::uint32_t interarrivalJitter = 0;
    std::uint32_t lastReportTime = 0;

    auto tie() const {
        return std::tie(userId, ssrc, timestamp, netKbps, cumulativePacketLoss, fractionLoss,
                        audioDelay, interarrivalJitter, lastReportTime);
    }
    bool operator==(const AudioDownlinkStatsInfo& other) const { return tie() == other.tie(); }
};

// Event types of a media event; the numbers travel on the wire.
enum MediaEventKind : int {
    MEDIA_EVENT_SET_VIDEO_BITRATE = 0,
    MEDIA_EVENT_START_VIDEO_LAYER = 1,
    MEDIA_EVENT_STOP_VIDEO_LAYER = 2,
    MEDIA_EVENT_REQUEST_LOW_VIDEO = 3,
    MEDIA_EVENT_PUSH_STATS = 4,
    MEDIA_EVENT_SET_ALLOWED_USERS = 5,
    MEDIA_EVENT_MEDIA_VIA_RELAY = 6,
    MEDIA_EVENT_MEDIA_VIA_P2P = 7,
    MEDIA_EVENT_AVAILABLE_LAYERS = 8,
};

// The engine's form of a media event exchanged with the streamer. Only the members
// of the event's type carry meaning; the others stay 0 or empty.
struct MediaEventInfo {
    tlv::MediaType mediaType = MEDIA_TYPE_AUDIO;
    int type = 0;
    std::int32_t eventValue = 0;  // statistics: the publisher's number for the media type
    std::uint32_t bitrate = 0;
    bool lowVideo = false;
    std::uint32_t layer = 0;
    std::vector<VideoUplinkStatsInfo> videoUplinkStats;
    std::vector<VideoDownlinkStatsInfo> videoDownlinkStats;
    std::vector<AudioUplinkStatsInfo> audioUplinkStats;
    std::vector<AudioDownlinkStatsInfo> audioDownlinkStats;
    std::set<std::int64_t> allowedUsers;
    std::vector<std::uint8_t> availableLayers;  // layer numbers are one byte wide

    auto tie() const {
        return std::tie(mediaType, type, eventValue, bitrate, lowVideo, layer, videoUplinkStats,
                        videoDownlinkStats, audioUplinkStats, audioDownlinkStats, allowedUsers,
                        availableLayers);
    }
    bool operator==(const MediaEventInfo& other) const { return tie() == other.tie(); }
};

}  // namespace tlv::comm
