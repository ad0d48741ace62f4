/*
 * Wraps the monitor template in a plain class for audio, forwarding each call to one Monitor,
 * which queues sample work for its own thread and guards the listener with a lock. The nested
 * records supply the time and classify that the template needs.
 */
#pragma once

#include "tlv_sdk/src/client/core/media/NetworkMonitor.h"

#include <cstdint>
#include <list>
#include <memory>

namespace tlv::media {

// The audio channel's network monitor: round-trip time and loss of the uplink, loss and
// jitter of the downlink.
class AudioNetworkMonitor {
public:
    // Filled by position in addUplinkSample, so the field order must match there.
    struct AudioUplinkStats {
        std::int64_t time = 0;
        // Carried along, but not read by classify.
        std::int32_t kbps = 0;
        std::int32_t rtt = 0;  // ms
        std::int32_t lossPercent = 0;
        static int classify(const std::list<AudioUplinkStats>& samples);
    };

    struct AudioDownlinkStats {
        std::int64_t time = 0;
        std::int32_t kbps = 0;
        std::int32_t lossPercent = 0;
        std::int32_t jitterMs = 0;
        static int classify(const std::list<AudioDownlinkStats>& samples);
    };

    using Monitor = NetworkMonitor<AudioUplinkStats, AudioDownlinkStats>;

    static std::shared_ptr<AudioNetworkMonitor> create(NetworkMonitorTiming timing = {});

    void addUplinkSample(std::uint32_t ssrc, std::int32_t kbps, std::int32_t rtt, std::int32_t lossPercent);
    void addDownlinkSample(std::uint32_t ssrc, std::int32_t kbps, std::int32_t lossPercent, std::int32_t jitterMs);
    // Has no downlink counterpart: a downlink SSRC disappears once its samples age out of the
    // window.
    void removeUplink(std::uint32_t ssrc) { monitor_->removeUplink(ssrc); }
    void onMediaTransportTypeChanged() { monitor_->onMediaTransportTypeChanged(); }
    // Must not be called from within the listener, which runs with the same non-recursive mutex
    // held.
    void setMediaIssueListener(Monitor::MediaIssueListener listener) { monitor_->setMediaIssueListener(std::move(listener)); }

private:
    explicit AudioNetworkMonitor(NetworkMonitorTiming timing);

    std::shared_ptr<Monitor> monitor_;
};

}  // namespace tlv::media
