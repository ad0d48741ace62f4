#pragma once

#include "tlv_sdk/src/client/core/logic/manager/EventsTracking.h"
#include "tlv_sdk/src/client/core/logic/manager/PluginEventDispatcher.h"
#include "tlv_sdk/src/client/core/logic/manager/StreamerResolver.h"
#include "tlv_sdk/src/client/core/logic/scope/ScopeConnection.h"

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
    FakeScopeConnection(std::string name, Journal journal) : name_(std::move(name)), journal_(std::move(journal)) {}

    void connect(const ConnectionDescription &description, const comm::StreamerEndpoint &endpoint) override;
    void disconnect() override { add("disconnect"); }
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

private:
    void add(const std::string &call) { journal_->push_back(name_ + " " + call); }

    std::string name_;
    Journal journal_;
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

    std::deque<std::function<void()>> resolveFailures;
    std::deque<std::string> hosts;

private:
    ConnectionDescription description_;
    Journal journal_;
};

// Applies every event at once to one listener that records it as text.
class RecordingDispatcher : public PluginEventDispatcher {
public:
    RecordingDispatcher();

    void dispatch(Event event) override;
    std::vector<std::string> events() const;
    int count(const std::string &prefix) const;
    // Waits until an event starting with `prefix` arrived; false after a generous limit.
    bool waitFor(const std::string &prefix) const;

private:
    class Listener;

    std::shared_ptr<Listener> listener_;
};

class RecordingTracking : public EventsTracking {
public:
    void trackEvent(const std::string &name, const std::map<std::string, std::string> &attributes) override;

    std::vector<std::string> events;
};

// Throws what a connection or resolver would.
std::function<void()> throwsLogic(int code);
std::function<void()> throwsPlugin(int code);
std::function<void()> throwsRuntime();

}  // namespace tlv::logic::test
