/*
 * Wraps the generic NetworkMonitor for video by defining what an uplink and a downlink sample
 * hold. Callers add samples per SSRC, and the monitor they end up in reports to the listener set
 * here. Instances come from create and are shared.
 */
#pragma once

#include "tlv_sdk/src/client/core/media/NetworkMonitor.h"

#include <cstdint>
#include <list>
#include <memory>

namespace tlv::media::video {

// The video channel's network monitor: round-trip time and loss of the uplink, loss of the
// downlink.
class VideoNetworkMonitor {
public:
    struct VideoUplinkStats {
        std::int64_t time = 0;
        std::int32_t kbps = 0;
        std::int32_t rtt = 0;  // ms
        std::int32_t lossPercent = 0;
        // Static, because it judges a whole run of samples and not one of them.
        static int classify(const std::list<VideoUplinkStats>& samples);
    };

    struct VideoDownlinkStats {
        std::int64_t time = 0;
        std::int32_t kbps = 0;
        std::int32_t lossPercent = 0;
        static int classify(const std::list<VideoDownlinkStats>& samples);
    };

    using Monitor = NetworkMonitor<VideoUplinkStats, VideoDownlinkStats>;

    static std::shared_ptr<VideoNetworkMonitor> create(NetworkMonitorTiming timing = {});

    void addUplinkSample(std::uint32_t ssrc, std::int32_t kbps, std::int32_t rtt, std::int32_t lossPercent);
    void addDownlinkSample(std::uint32_t ssrc, std::int32_t kbps, std::int32_t lossPercent);
    void removeUplink(std::uint32_t ssrc) { monitor_->removeUplink(ssrc); }
    void onMediaTransportTypeChanged() { monitor_->onMediaTransportTypeChanged(); }
    void setMediaIssueListener(Monitor::MediaIssueListener listener) { monitor_->setMediaIssueListener(std::move(listener)); }

private:
    explicit VideoNetworkMonitor(NetworkMonitorTiming timing);

    // Held for the wrapper's whole life; the public calls forward to it without a check for null.
    std::shared_ptr<Monitor> monitor_;
};

}  // namespace tlv::media::video
