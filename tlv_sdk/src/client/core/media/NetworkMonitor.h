#pragma once

#include "tlv_sdk/src/client/core/media/NetworkVerdict.h"
#include "tlv_sdk/src/client/core/media/QualityIssueType.h"

#include "tlv_sdk/src/common/TaskProcessor.h"
#include "tlv_sdk/src/common/Utils.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace tlv::media {

struct NetworkMonitorTiming {
    std::chrono::milliseconds checkPeriod{std::chrono::seconds(10)};
    std::int64_t sampleWindowMicros = 10000000;
    std::function<std::int64_t()> clock = &utils::getTimeMicros;  // microseconds since 1970
};

// Watches the receiver-report samples of one channel's streams on a thread of its own and
// tells the media-issue listener when the connection as a whole turns bad and good again.
// Posting only queues work; samples, verdicts and the listener calls live on the worker.
template <typename UplinkStats, typename DownlinkStats>
class NetworkMonitor {
public:
    using MediaIssueListener = std::function<void(bool isActive, QualityIssueType issueType, const std::string& message)>;

    explicit NetworkMonitor(NetworkMonitorTiming timing = {})
        : timing_(std::move(timing)), verdict_(timing_.sampleWindowMicros), worker_("network monitor") {
        scheduleCheck();
    }

    ~NetworkMonitor() { worker_.stop(false); }

    NetworkMonitor(const NetworkMonitor&) = delete;
    NetworkMonitor& operator=(const NetworkMonitor&) = delete;

    // The sample's time is set here, to the moment of posting.
    void addUplinkSample(std::uint32_t ssrc, UplinkStats sample) {
        sample.time = timing_.clock();
        worker_.post([this, ssrc, sample] { verdict_.addUplink(ssrc, sample); });
    }

    void addDownlinkSample(std::uint32_t ssrc, DownlinkStats sample) {
        sample.time = timing_.clock();
        worker_.post([this, ssrc, sample] { verdict_.addDownlink(ssrc, sample); });
    }

    void removeUplink(std::uint32_t ssrc) {
        worker_.post([this, ssrc] { verdict_.removeUplink(ssrc); });
    }

    // Samples of the old transport say nothing about the new one: start over, keeping the
    // verdict so that a reported problem is declared over at the next check without samples.
    void onMediaTransportTypeChanged() {
        worker_.post([this] {
            worker_.queue()->cancel(checkId_);
            verdict_.clear();
            scheduleCheck();
        });
    }

    void setMediaIssueListener(MediaIssueListener listener) {
        std::lock_guard<std::mutex> lock(listenerMutex_);
        listener_ = std::move(listener);
    }

private:
    void scheduleCheck() {
        checkId_ = worker_.queue()->newId();
        worker_.postDelayed(static_cast<std::uint32_t>(timing_.checkPeriod.count()), checkId_,
                            [this](std::uint32_t) { check(); });
    }

    void check() {
        if (const auto transition = verdict_.check(timing_.clock())) {
            std::lock_guard<std::mutex> lock(listenerMutex_);
            if (listener_) {
                listener_(transition->isActive, QualityIssueType::Network, transition->message);
            }
        }
        scheduleCheck();
    }

    const NetworkMonitorTiming timing_;
    NetworkVerdict<UplinkStats, DownlinkStats> verdict_;  // worker thread only
    std::uint32_t checkId_ = 0;                           // worker thread only, after construction
    std::mutex listenerMutex_;
    MediaIssueListener listener_;
    utils::TaskProcessor worker_;  // last: its thread ends before the state it uses goes
};

}  // namespace tlv::media
