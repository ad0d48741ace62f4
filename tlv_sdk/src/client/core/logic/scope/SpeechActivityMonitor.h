#pragma once

#include <cstdint>
#include <memory>

#include "tlv_sdk/src/client/core/logic/scope/ScopeMediaChannels.h"
#include "tlv_sdk/src/client/core/logic/scope/ScopeScheduler.h"

namespace tlv::logic {

// While started, reports every 300 ms how loud each participant of the scope speaks and who
// is an active speaker. Runs on the scope's worker thread.
class SpeechActivityMonitor : public std::enable_shared_from_this<SpeechActivityMonitor> {
public:
    static constexpr std::uint32_t kTickIntervalMs = 300;

    explicit SpeechActivityMonitor(std::shared_ptr<ScopeScheduler> scheduler);
    virtual ~SpeechActivityMonitor();

    // Held weakly: the connection owns its monitor.
    void setConnection(std::weak_ptr<ScopeMediaChannels> connection);
    // Nothing while running.
    void start();
    // Nothing while stopped; a tick that was due no longer runs.
    void stop();

private:
    void scheduleTick();
    void tick(std::uint32_t timerId);
    static media::ScopeSpeechInfo collect(media::SpeechChannel& channel, const ScopeMediaChannels& connection);
    std::shared_ptr<media::SpeechChannel> speechChannel() const;

    std::shared_ptr<ScopeScheduler> scheduler_;
    std::uint32_t timerId_ = 0;
    std::weak_ptr<ScopeMediaChannels> connection_;
};

}  // namespace tlv::logic
