/*
 * Samples how loud the local and remote users speak and hands the result to the connection's
 * events listener. start() switches measuring on in the audio channel and schedules the first
 * tick; each tick collects, reports and schedules the next one. timerId_ ties this together: it is
 * the handle for cancelling, marks the running chain, and is 0 while stopped. The connection is
 * held weakly, and a tick that finds it gone ends the chain.
 */
#include "tlv_sdk/src/client/core/logic/scope/SpeechActivityMonitor.h"

#include <stdexcept>

#include "tlv_sdk/src/common/Log.h"

namespace tlv::logic {

SpeechActivityMonitor::SpeechActivityMonitor(std::shared_ptr<ScopeScheduler> scheduler)
    : scheduler_(std::move(scheduler)) {}

SpeechActivityMonitor::~SpeechActivityMonitor() {
    stop();
}

void SpeechActivityMonitor::setConnection(std::weak_ptr<ScopeMediaChannels> connection) {
    connection_ = std::move(connection);
}

void SpeechActivityMonitor::start() {
    if (timerId_ != 0) {
        return;
    }
    // Looked up before a timer id is taken: without a channel timerId_ stays 0, so start() can be
    // tried again later.
    const auto channel = speechChannel();
    if (!channel) {
        TLV_LOG_WARN("Cannot monitor speech activity without an audio channel");
        return;
    }
    timerId_ = scheduler_->newTimerId();
    channel->measureSpeechActivity(true);
    scheduleTick();
}

void SpeechActivityMonitor::stop() {
    if (timerId_ == 0) {
        return;
    }
    scheduler_->cancel(timerId_);
    timerId_ = 0;
    // The connection may already be gone, for instance when the destructor calls stop(); then
    // there is nothing to switch off.
    if (const auto channel = speechChannel()) {
        channel->measureSpeechActivity(false);
    }
}

void SpeechActivityMonitor::scheduleTick() {
    // Captured by value, so tick() can tell its own chain from a newer one. The weak reference
    // keeps a pending tick from prolonging the monitor's life.
    const std::uint32_t timerId = timerId_;
    scheduler_->runAfter(kTickIntervalMs, timerId, [self = weak_from_this(), timerId]() {
        if (const auto monitor = self.lock()) {
            monitor->tick(timerId);
        }
    });
}

void SpeechActivityMonitor::tick(std::uint32_t timerId) {
    // A tick of a chain that was stopped, or restarted since, must not report.
    if (timerId != timerId_) {
        return;
    }
    try {
        const auto connection = connection_.lock();
        const auto channel = connection ? connection->speechChannel() : nullptr;
        if (!channel) {
            throw std::runtime_error("the connection or its audio channel is gone");
        }
        const media::ScopeSpeechInfo info = collect(*channel, *connection);
        connection->getEventsListener()->onSpeechActivity(connection->scopeId(), info);
    } catch (const std::exception& error) {
        // The connection is being taken down; its monitor ends with it.
        TLV_LOG_WARN("Speech activity monitoring ends: " << error.what());
        scheduler_->cancel(timerId_);
        timerId_ = 0;
        return;
    }
    // The listener may have stopped or restarted the monitor meanwhile.
    if (timerId == timerId_) {
        scheduleTick();
    }
}

std::shared_ptr<media::SpeechChannel> SpeechActivityMonitor::speechChannel() const {
    const auto connection = connection_.lock();
    return connection ? connection->speechChannel() : nullptr;
}

media::ScopeSpeechInfo SpeechActivityMonitor::collect(media::SpeechChannel& channel, const ScopeMediaChannels& connection) {
    media::ScopeSpeechInfo info;
    const auto enter = [&](std::int64_t userId) {
        const media::SpeechLevel level = channel.speechLevel(userId);
        info.activity[userId] = level.activity;
        if (level.activeSpeaker) {
            info.activeSpeakers.insert(userId);
        }
    };
    // The local user is entered even when nobody else is there; with remote users 7 and 9 the map
    // has the keys -1, 7 and 9.
    enter(-1);
    for (const std::int64_t userId : connection.remoteUserIds()) {
        enter(userId);
    }
    return info;
}

}  // namespace tlv::logic
