/*
 * Runs two independent timers that read statistics from the connection's audio and video channels:
 * one passes records to the events listener, the other sends them in batches through the streamer
 * communicator. Both share start(), stop(), schedule() and runPass(), which take a pointer to the
 * Timer member, and the Timer in turn names the pass to run. A timer is scheduled again after each
 * pass as long as its id is unchanged. Connection and communicator are held weakly; a pass that
 * misses one it needs logs that and returns.
 */
#include "tlv_sdk/src/client/core/logic/scope/StdMediaStatsPublisher.h"

#include "tlv_sdk/src/client/core/logic/scope/StatsEventBatch.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"

namespace tlv::logic {

StdMediaStatsPublisher::StdMediaStatsPublisher(std::shared_ptr<ScopeScheduler> scheduler)
    : scheduler_(std::move(scheduler)) {}

StdMediaStatsPublisher::~StdMediaStatsPublisher() {
    stop(&StdMediaStatsPublisher::listenerTimer_);
    stop(&StdMediaStatsPublisher::streamerTimer_);
}

void StdMediaStatsPublisher::setConnection(std::weak_ptr<ScopeMediaChannels> connection) {
    connection_ = std::move(connection);
}

void StdMediaStatsPublisher::setCommunicator(std::shared_ptr<comm::StreamerCommunicator> communicator) {
    // Only a weak reference is kept although a shared pointer is passed, so the communicator has
    // to be kept alive elsewhere.
    communicator_ = communicator;
}

// The type is written in a task of the scheduler, so a batch built before that task runs still
// carries the previous type.
void StdMediaStatsPublisher::setTransportType(MediaType mediaType, MediaTransportType type) {
    scheduler_->post([self = weak_from_this(), mediaType, type]() {
        if (const auto publisher = self.lock()) {
            (mediaType == MEDIA_TYPE_AUDIO ? publisher->audioTransportType_ : publisher->videoTransportType_) = type;
        }
    });
}

void StdMediaStatsPublisher::startListenerStats(std::uint32_t intervalMs) {
    start(&StdMediaStatsPublisher::listenerTimer_, intervalMs);
}

void StdMediaStatsPublisher::stopListenerStats() {
    stop(&StdMediaStatsPublisher::listenerTimer_);
}

void StdMediaStatsPublisher::startStreamerStats(std::uint32_t intervalMs) {
    start(&StdMediaStatsPublisher::streamerTimer_, intervalMs);
}

void StdMediaStatsPublisher::stopStreamerStats() {
    stop(&StdMediaStatsPublisher::streamerTimer_);
}

// Starting a running timer restarts it: the old id is cancelled and the new interval counts from
// now.
void StdMediaStatsPublisher::start(TimerMember timer, std::uint32_t intervalMs) {
    stop(timer);
    (this->*timer).intervalMs = intervalMs;
    (this->*timer).id = scheduler_->newTimerId();
    schedule(timer);
}

void StdMediaStatsPublisher::stop(TimerMember timer) {
    if ((this->*timer).id != 0) {
        scheduler_->cancel((this->*timer).id);
        (this->*timer).id = 0;
    }
}

void StdMediaStatsPublisher::schedule(TimerMember timer) {
    const std::uint32_t id = (this->*timer).id;
    scheduler_->runAfter((this->*timer).intervalMs, id, [self = weak_from_this(), timer, id]() {
        if (const auto publisher = self.lock()) {
            publisher->runPass(timer, id);
        }
    });
}

void StdMediaStatsPublisher::runPass(TimerMember timer, std::uint32_t id) {
    // A reference, not a copy: the check after the pass must see an id that the pass changed. If
    // timer 7 is restarted as 8 during its pass, 7 no longer matches and is not scheduled again,
    // as start() has already scheduled 8.
    const Timer& current = this->*timer;
    if (current.id != id) {
        return;
    }
    (this->*current.push)();
    // The pass may have stopped or restarted its own timer.
    if (current.id == id) {
        schedule(timer);
    }
}

void StdMediaStatsPublisher::pushStatsToListener() {
    const auto connection = connection_.lock();
    if (!connection) {
        TLV_LOG_WARN("Cannot push stats to JS as the reference to the scope connection expired");
        return;
    }
    // A PluginException from the audio channel is caught inside this call, so the video records
    // still go out.
    publishChannelStats(connection->audioStatsChannel().get(), *connection);
    publishChannelStats(connection->videoStatsChannel().get(), *connection);
}

void StdMediaStatsPublisher::publishChannelStats(media::StatsChannel* channel, ScopeMediaChannels& connection) {
    if (!channel) {
        return;
    }
    try {
        const auto listener = connection.getEventsListener();
        // Records are delivered one by one, so those handed over before an exception stay
        // delivered.
        for (const media::MediaStats& stats : channel->uplinkStats()) {
            listener->onMediaStats(connection.scopeId(), stats);
        }
        for (const std::int64_t userId : connection.remoteUserIds()) {
            // Unlike the streamer pass, this one does not filter by direction.
            for (const media::MediaStats& stats : channel->downlinkStats(userId)) {
                listener->onMediaStats(connection.scopeId(), stats);
            }
        }
    } catch (const PluginException& error) {
        TLV_LOG_WARN("Trying to get stats, while channel hasn't been initialized or has been already disposed"
                     << error.code());
    }
}

void StdMediaStatsPublisher::pushStatsToStreamer() {
    const auto connection = connection_.lock();
    if (!connection) {
        TLV_LOG_WARN("Cannot push stats to streamer as the reference to the scope connection expired");
        return;
    }
    const auto communicator = communicator_.lock();
    if (!communicator) {
        TLV_LOG_WARN("Cannot push stats to streamer as the pointer to streamer communicator has expired");
        return;
    }
    pushMediumStats(MEDIA_TYPE_AUDIO, connection->audioStatsChannel().get(), *connection, *communicator);
    pushMediumStats(MEDIA_TYPE_VIDEO, connection->videoStatsChannel().get(), *connection, *communicator);
}

void StdMediaStatsPublisher::pushMediumStats(MediaType mediaType, media::StatsChannel* channel,
                                             ScopeMediaChannels& connection,
                                             comm::StreamerCommunicator& communicator) {
    if (!channel) {
        return;
    }
    StatsEventBatch batch(mediaType, mediaType == MEDIA_TYPE_AUDIO ? audioTransportType_ : videoTransportType_);
    try {
        for (const media::MediaStats& stats : channel->uplinkStats()) {
            batch.addUplink(stats);
        }
        for (const std::int64_t userId : connection.remoteUserIds()) {
            for (const media::MediaStats& stats : channel->downlinkStats(userId)) {
                // Only records of received streams describe the downlink.
                if (stats.direction == 1) {
                    batch.addDownlink(stats);
                }
            }
        }
    } catch (const PluginException& error) {
        TLV_LOG_WARN("Trying to get stats, while video channel hasn't been initialized or has been already disposed"
                     << error.code());
        // The batch is dropped whole: the streamer gets no partial set of records for this medium.
        return;
    }
    // Without any records one event with empty lists is still sent, as take() returns at least
    // one.
    for (comm::MediaEventInfo& event : batch.take()) {
        communicator.sendMediaEvent(std::move(event));
    }
}

}  // namespace tlv::logic
