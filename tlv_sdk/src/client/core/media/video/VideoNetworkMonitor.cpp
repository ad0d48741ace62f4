/*
 * Packs the video channel's measurements into sample structs, hands them to a shared generic
 * monitor, and supplies the functions that classify a list of such samples.
 */
#include "tlv_sdk/src/client/core/media/video/VideoNetworkMonitor.h"

#include "tlv_sdk/src/client/core/media/NetworkClassification.h"

namespace tlv::media::video {

int VideoNetworkMonitor::VideoUplinkStats::classify(const std::list<VideoUplinkStats>& samples) {
    return network::classifyUplink(samples);
}

// One measure: its condition count is the classification.
int VideoNetworkMonitor::VideoDownlinkStats::classify(const std::list<VideoDownlinkStats>& samples) {
    // With too few samples the answer is 0, the same as when no loss limit is held.
    if (samples.size() < network::kMinSamples) {
        return 0;
    }
    return network::conditionsHeld(samples, &VideoDownlinkStats::lossPercent, network::kLossLimits);
}

std::shared_ptr<VideoNetworkMonitor> VideoNetworkMonitor::create(NetworkMonitorTiming timing) {
    // The constructor is private, so std::make_shared cannot reach it.
    return std::shared_ptr<VideoNetworkMonitor>(new VideoNetworkMonitor(std::move(timing)));
}

VideoNetworkMonitor::VideoNetworkMonitor(NetworkMonitorTiming timing)
    : monitor_(std::make_shared<Monitor>(std::move(timing))) {}

void VideoNetworkMonitor::addUplinkSample(std::uint32_t ssrc, std::int32_t kbps, std::int32_t rtt,
                                          std::int32_t lossPercent) {
    // The braces fill the struct in declaration order, so reordering its fields would silently mix
    // up the values. The time goes in as 0.
    monitor_->addUplinkSample(ssrc, {0, kbps, rtt, lossPercent});
}

void VideoNetworkMonitor::addDownlinkSample(std::uint32_t ssrc, std::int32_t kbps, std::int32_t lossPercent) {
    monitor_->addDownlinkSample(ssrc, {0, kbps, lossPercent});
}

}  // namespace tlv::media::video
