/*
 * Holds the audio-specific parts of the network monitor: how one SSRC's samples are judged and how
 * measurements become records. The monitor's worker calls classify at each periodic check.
 */
#include "tlv_sdk/src/client/core/media/audio/AudioNetworkMonitor.h"

#include "tlv_sdk/src/client/core/media/NetworkClassification.h"

namespace tlv::media {

int AudioNetworkMonitor::AudioUplinkStats::classify(const std::list<AudioUplinkStats>& samples) {
    return network::classifyUplink(samples);
}

int AudioNetworkMonitor::AudioDownlinkStats::classify(const std::list<AudioDownlinkStats>& samples) {
    // Too few samples count as good, which also keeps conditionsHeld from dividing by n - 1 = 0.
    if (samples.size() < network::kMinSamples) {
        return 0;
    }
    // Loss of 10, 10 and 10 percent with steady low jitter breaks only the mean limit of 5, giving
    // (1 + 1) / 2 = 1.
    return network::fromTwoMeasures(
        network::conditionsHeld(samples, &AudioDownlinkStats::lossPercent, network::kLossLimits) +
        network::conditionsHeld(samples, &AudioDownlinkStats::jitterMs, network::kJitterLimits));
}

std::shared_ptr<AudioNetworkMonitor> AudioNetworkMonitor::create(NetworkMonitorTiming timing) {
    return std::shared_ptr<AudioNetworkMonitor>(new AudioNetworkMonitor(std::move(timing)));
}

AudioNetworkMonitor::AudioNetworkMonitor(NetworkMonitorTiming timing)
    : monitor_(std::make_shared<Monitor>(std::move(timing))) {}

void AudioNetworkMonitor::addUplinkSample(std::uint32_t ssrc, std::int32_t kbps, std::int32_t rtt,
                                          std::int32_t lossPercent) {
    // The leading 0 is the time, which the monitor overwrites when posting.
    monitor_->addUplinkSample(ssrc, {0, kbps, rtt, lossPercent});
}

void AudioNetworkMonitor::addDownlinkSample(std::uint32_t ssrc, std::int32_t kbps, std::int32_t lossPercent,
                                            std::int32_t jitterMs) {
    monitor_->addDownlinkSample(ssrc, {0, kbps, lossPercent, jitterMs});
}

}  // namespace tlv::media
