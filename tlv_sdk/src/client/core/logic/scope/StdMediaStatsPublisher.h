#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "tlv_sdk/src/client/core/logic/scope/MediaStatsPublisher.h"
#include "tlv_sdk/src/client/core/logic/scope/ScopeScheduler.h"

namespace tlv::logic {

// Publishes the statistics of a scope's audio and video channels: every record to the
// application at its chosen interval, and compact records to the streamer.
class StdMediaStatsPublisher : public MediaStatsPublisher, public std::enable_shared_from_this<StdMediaStatsPublisher> {
public:
    explicit StdMediaStatsPublisher(std::shared_ptr<ScopeScheduler> scheduler);
    ~StdMediaStatsPublisher() override;

    void setConnection(std::weak_ptr<ScopeMediaChannels> connection) override;
    void setCommunicator(std::shared_ptr<comm::StreamerCommunicator> communicator) override;
    void setTransportType(MediaType mediaType, MediaTransportType type) override;
    void startListenerStats(std::uint32_t intervalMs) override;
    void stopListenerStats() override;
    void startStreamerStats(std::uint32_t intervalMs) override;
    void stopStreamerStats();

    void pushStatsToStreamer() override;
    // One publishing pass now.
    void pushStatsToListener();

private:
    // One of the two publishing timers; id 0 while stopped.
    struct Timer {
        explicit Timer(void (StdMediaStatsPublisher::*pass)()) : push(pass) {}
        void (StdMediaStatsPublisher::*push)();
        std::uint32_t id = 0;
        std::uint32_t intervalMs = 0;
    };
    using TimerMember = Timer StdMediaStatsPublisher::*;

    void start(TimerMember timer, std::uint32_t intervalMs);
    void stop(TimerMember timer);
    void schedule(TimerMember timer);
    // The timer's pass, unless the timer was stopped or restarted since `id` was scheduled.
    void runPass(TimerMember timer, std::uint32_t id);
    void publishChannelStats(media::StatsChannel* channel, ScopeMediaChannels& connection);
    void pushMediumStats(MediaType mediaType, media::StatsChannel* channel, ScopeMediaChannels& connection,
                         comm::StreamerCommunicator& communicator);

    std::shared_ptr<ScopeScheduler> scheduler_;
    std::weak_ptr<ScopeMediaChannels> connection_;
    std::weak_ptr<comm::StreamerCommunicator> communicator_;
    Timer listenerTimer_{&StdMediaStatsPublisher::pushStatsToListener};
    Timer streamerTimer_{&StdMediaStatsPublisher::pushStatsToStreamer};
    MediaTransportType audioTransportType_ = MEDIA_TRANSPORT_TYPE_NOT_CONNECTED;
    MediaTransportType videoTransportType_ = MEDIA_TRANSPORT_TYPE_NOT_CONNECTED;
};

}  // namespace tlv::logic
