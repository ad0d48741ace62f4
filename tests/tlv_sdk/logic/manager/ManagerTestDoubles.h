#pragma once

#include "tlv_sdk/src/client/core/logic/manager/EventsTracking.h"
#include "tlv_sdk/src/client/core/logic/manager/PluginEventDispatcher.h"
#include "tlv_sdk/src/client/core/logic/manager/StreamerResolver.h"
#include "tlv_sdk/src/client/core/logic/scope/ScopeConnection.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tlv::logic::test {

// What the fakes were asked, in order, as text; shared so that the order across several
// fakes shows.
using Journal = std::shared_ptr<std::vector<std::string>>;

// A scope connection that records every call under its name; a connect fails as scripted.
class FakeScopeConnection : public ScopeConnection {
public:
    // The journal must not be null, since each recorded call dereferences it. The name prefixes
    // the lines and need not be the scope id, which lets a test tell apart two connections
    // registered for the same scope.
    FakeScopeConnection(std::string name, Journal journal) : name_(std::move(name)), journal_(std::move(journal)) {}

    void connect(const ConnectionDescription &description, const StreamerEndpoint &endpoint) override;
    void disconnect() override { add("disconnect"); }
    // The listener is dropped, so this fake raises no events itself; a test reports a loss by
    // calling the manager directly.
    void setEventsListener(std::weak_ptr<ScopeEventsListener>) override {}
    void startMeasuringStatistics(std::int64_t intervalMs) override;
    void stopMeasuringStatistics() override { add("stop statistics"); }
    void monitorSpeechActivity(bool enabled) override { add(std::string("speech ") + (enabled ? "on" : "off")); }
    void sendMessage(const std::string &message, std::optional<std::int64_t> recipient) override;
    void setAllowedSenders(const std::set<std::int64_t> &users, MediaType mediaType) override;
    void setTlsIdentity(std::shared_ptr<const netio::TlsIdentity>) override {}
    void setEventsTracking(EventsTracking*) override {}
    std::shared_ptr<comm::StreamerEventListener> createEventsProcessor() override { return nullptr; }
    void publishAudio() override { add("publish audio"); }
    void publishVideo() override { add("publish video"); }
    void unpublishAudio() override { add("unpublish audio"); }
    void unpublishVideo() override { add("unpublish video"); }
    void publish(const std::string &mediaType, const std::map<std::string, std::string> &options) override;
    // Yields the same text as unpublishAudio() or unpublishVideo() when the media type is "audio"
    // or "video", so the journal does not show which of the methods was called.
    void unpublish(const std::string &mediaType) override { add("unpublish " + mediaType); }
    void reconfigureVideo(std::shared_ptr<const media::VideoStreamSettings> settings) override;
    void setFrameResizeListener(std::weak_ptr<render::FrameResizeEventListener>) override {}
    void audioCaptureDeviceChanged() override { add("capture device"); }
    void audioOutputDeviceChanged() override { add("output device"); }
    void enableAudio() override { add("enable audio"); }
    void disableAudio() override { add("disable audio"); }
    // Keys beginning with "bad" are refused with LogicException 1002.
    void setCustomValue(const std::vector<std::string> &keySections, const std::string &value) override;
    std::string getCustomValue(const std::vector<std::string> &keySections) override;

    // Consumed one per connect: each throws; connects beyond them succeed.
    std::deque<std::function<void()>> connectFailures;
    // The description of the last connect.
    ConnectionDescription connected;

private:
    void add(const std::string &call) { journal_->push_back(name_ + " " + call); }

    std::string name_;
    Journal journal_;
    // Accepted values under their sections joined by "/", read back by getCustomValue.
    std::map<std::string, std::string> values_;
};

// A resolver whose resolutions fail as scripted and otherwise move the scope to the next
// streamer host in `hosts`.
class FakeResolver : public StreamerResolver {
public:
    FakeResolver(ConnectionDescription description, Journal journal)
        : description_(std::move(description)), journal_(std::move(journal)) {}

    ConnectionDescription description() const override { return description_; }
    void resolve(bool reconnect) override;

    // Consumed one per resolve, ahead of `hosts`: a resolve that throws uses up no host.
    std::deque<std::function<void()>> resolveFailures;
    // Each successful resolve takes the front entry as the new streamer host; once the list is
    // empty, resolves still succeed and keep the current host.
    std::deque<std::string> hosts;

private:
    ConnectionDescription description_;
    Journal journal_;
};

// Records every event it hears as text, from any thread.
class RecordingPluginListener : public PluginEventListener {
public:
    // The word after the scope id carries willReconnect: a loss that will be retried reads "lost s
    // retry 2006 ...", one that ends the scope "lost s final 2015 ...".
    void onConnectionLost(const std::string &scopeId, bool willReconnect, int code, const std::string &message) override
    {
        add("lost " + scopeId + (willReconnect ? " retry " : " final ") + std::to_string(code) + " " + message);
    }
    void onMediaStreamFailure(const std::string &scopeId, MediaType mediaType, int code,
                              const std::string &message) override
    {
        add("failure " + scopeId + " " + mediaTypeToString(mediaType) + " " + std::to_string(code) + " " + message);
    }
    void onUserEvent(const std::string &scopeId, const UserEvent &user) override
    {
        add("user " + scopeId + " " + std::to_string(user.userId));
    }
    void onMediaStreamEvent(const std::string &scopeId, MediaType mediaType, const UserEvent &user) override
    {
        add("stream " + scopeId + " " + mediaTypeToString(mediaType) + " " + std::to_string(user.userId));
    }
    void onVideoFrameSizeChanged(const std::string &sinkId, int width, int height) override
    {
        add("frame size " + sinkId + " " + std::to_string(width) + "x" + std::to_string(height));
    }
    void onMicActivity(int activity) override { add("mic activity " + std::to_string(activity)); }
    void onMicGain(int gain) override { add("mic gain " + std::to_string(gain)); }
    void onDeviceListChanged(bool audioIn, bool audioOut, bool videoIn) override
    {
        // Three digits in the order audio in, audio out, video in, so (true, false, true) reads
        // "devices 101".
        add(std::string("devices ") + (audioIn ? "1" : "0") + (audioOut ? "1" : "0") + (videoIn ? "1" : "0"));
    }
    void onMediaStats(const std::string &scopeId, const media::MediaStats &stats) override
    {
        // Of the statistics only the ssrc is recorded, which is enough to recognise the object a
        // test sent.
        add("stats " + scopeId + " " + std::to_string(stats.ssrc));
    }
    void onMediaConnTypeChanged(const std::string &scopeId, const std::string &mediaType,
                                const std::string &transportType) override
    {
        add("type " + scopeId + " " + mediaType + " " + transportType);
    }
    void onMessage(const std::string &scopeId, std::int64_t sender, const std::string &data) override
    {
        add("message " + scopeId + " " + std::to_string(sender) + " " + data);
    }
    void onMediaIssue(const std::string &scopeId, MediaType mediaType, bool active, QualityIssueType issue,
                      const std::string &message, std::optional<std::int64_t> userId) override
    {
        // The issue appears as its enum number, and "none" stands where no user is given, so the
        // line keeps the same number of fields.
        add("issue " + scopeId + " " + mediaTypeToString(mediaType) + (active ? " on " : " off ") +
            std::to_string(static_cast<int>(issue)) + " " + message + " " +
            (userId ? std::to_string(*userId) : "none"));
    }
    void onSessionReconnected(const std::string &scopeId) override { add("reconnected " + scopeId); }
    void onSpeechActivity(const std::string &scopeId, const media::ScopeSpeechInfo &speech) override
    {
        // Records how many users have an activity entry, not their levels or the active speakers.
        add("speech " + scopeId + " " + std::to_string(speech.activity.size()));
    }

    std::vector<std::string> events() const
    {
        // Returns a copy made under the lock, so the caller can go through it while other threads
        // keep adding events.
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

    bool waitFor(const std::string &prefix) const
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate is checked before waiting, so an event that arrived earlier counts at
        // once. The mutex is released during the wait, which lets add() get in, and at the time
        // limit the result is whatever the predicate then says.
        return changed_.wait_for(lock, std::chrono::seconds(60), [&]() {
            return std::any_of(events_.begin(), events_.end(),
                               [&](const std::string &event) { return event.rfind(prefix, 0) == 0; });
        });
    }

private:
    void add(std::string event)
    {
        {
            // The inner scope releases the mutex before the notification, so a woken waiter does
            // not block straight away on a lock still held here.
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(std::move(event));
        }
        changed_.notify_all();
    }

    // Mutable, like the condition variable, because the const readers events() and waitFor() have
    // to lock and wait.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> events_;
};

// Applies every event at once to one listener that records it as text.
class RecordingDispatcher : public PluginEventDispatcher {
public:
    RecordingDispatcher();

    void dispatch(Event event) override;
    std::vector<std::string> events() const;
    // Counts the events that start with `prefix`; a trailing space, as in "lost ", keeps longer
    // first words from matching.
    int count(const std::string &prefix) const;
    // Waits until an event starting with `prefix` arrived; false after a generous limit.
    bool waitFor(const std::string &prefix) const;

private:
    // Created in the constructor and kept for the dispatcher's whole life, so the record covers
    // each event since construction.
    std::shared_ptr<RecordingPluginListener> listener_;
};

// Turns each tracked event into its name followed by " attribute=value" pairs in attribute order,
// for example "connectionLost errCode=2006 msg=link gone".
class RecordingTracking : public EventsTracking {
public:
    void trackEvent(const std::string &name, const std::map<std::string, std::string> &attributes) override;

    // Public and unlocked: tests read it directly and clear it to look only at what follows.
    std::vector<std::string> events;
};

// Throws what a connection or resolver would.
std::function<void()> throwsLogic(int code);
std::function<void()> throwsPlugin(int code);
std::function<void()> throwsRuntime();

}  // namespace tlv::logic::test
