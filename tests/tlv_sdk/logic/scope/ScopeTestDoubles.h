#pragma once

#include "tests/tlv_sdk/support/CallJournal.h"

#include "tlv_sdk/src/client/core/comm/MediaTransport.h"
#include "tlv_sdk/src/client/core/logic/scope/BaseScopeConnection.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tlv::logic::test {

// A media link without a network: it comes up, changes path or fails when the test says
// so, or by itself from a thread of its own as a real transport's I/O thread would.
class TestTransport : public comm::MediaTransport {
public:
    TestTransport(MediaType mediaType, std::function<void(bool)> problemHandler);
    ~TestTransport() override;

    void sendPacket(const std::uint8_t *, int) override {}
    void connect(const comm::MediaEndpointDescription &server, const TransportSettings &settings,
                 TransportTypeListener listener) override;
    void stop() override;
    // Waits until the link's own report (see comesUpAs) has been delivered.
    void settle();
    void startP2p(const comm::MediaEndpointDescription &peer) override { p2pPeers.push_back(peer.endpoint); }
    void stopP2p() override { ++p2pStops; }
    void renegotiateKeys() override {}
    void setMediaPacketHandler(MediaPacketHandler) override {}
    void setErrorHandler(ErrorHandler handler) override { errorHandler_ = std::move(handler); }
    void setServerReflexiveHandler(ServerReflexiveHandler handler) override { reflexiveHandler_ = std::move(handler); }
    void addTransportTypeListener(std::weak_ptr<const void>, TransportTypeListener) override {}
    void getTransportType(TransportTypeListener) override {}
    void getMaxPacketSize(MaxPacketSizeHandler) override {}

    // What the link does by itself once connected: report this type, or fail with this code.
    std::optional<MediaTransportType> comesUpAs;
    std::optional<int> failsWith;
    // Runs inside connect, after the listener is registered.
    std::function<void()> onConnect;

    void reportType(MediaTransportType type) { listener_(type); }
    void fail(int code) { errorHandler_(code); }
    void problem(bool active) { problemHandler_(active); }
    void announce(const boost::asio::ip::udp::endpoint &endpoint) { reflexiveHandler_(endpoint); }

    const MediaType mediaType;
    comm::MediaEndpointDescription server;
    int stops = 0;
    std::vector<boost::asio::ip::udp::endpoint> p2pPeers;
    int p2pStops = 0;

private:
    void joinIoThread();

    std::function<void(bool)> problemHandler_;
    TransportTypeListener listener_;
    ErrorHandler errorHandler_;
    ServerReflexiveHandler reflexiveHandler_;
    std::mutex ioThreadMutex_;  // stop runs on the scope's processor, settle on the test's thread
    std::thread ioThread_;
};

// The streamer's side as the connection sees it: signs in at once (or fails as told) and
// records what the connection sends.
class FakeCommunicator : public comm::StreamerCommunicator {
public:
    comm::AuthResult connect(const ConnectionDescription &, const StreamerEndpoint &) override;
    void disconnect() override { ++disconnects; }
    // Recorded as "audio video screen" flags, e.g. "1 0 0".
    void sendMediaState(bool audio, bool video, bool screen) override;
    void sendMediaEvent(comm::MediaEventInfo event) override { mediaEvents.push_back(std::move(event)); }
    void sendMessage(std::optional<std::int64_t> recipient, const std::string &data) override
    {
        messages.emplace_back(recipient, data);
    }
    void announceEndpoint(const boost::asio::ip::udp::endpoint &endpoint, int link) override
    {
        announced.emplace_back(endpoint, link);
    }
    void setEventListener(std::shared_ptr<comm::StreamerEventListener> newListener) override
    {
        listener = std::move(newListener);
    }
    void setTlsIdentity(std::shared_ptr<const netio::TlsIdentity>) override {}

    std::function<void()> connectFailure;
    // Thrown by sendMediaState when set, after recording the state.
    std::function<void()> mediaStateFailure;
    int connects = 0;
    int disconnects = 0;
    std::shared_ptr<comm::StreamerEventListener> listener;
    std::vector<comm::MediaEventInfo> mediaEvents;
    std::vector<std::string> mediaStates;
    std::vector<std::pair<std::optional<std::int64_t>, std::string>> messages;
    std::vector<std::pair<boost::asio::ip::udp::endpoint, int>> announced;
};

// Makes TestTransports and keeps them for the test; `prepare` shapes each new one.
struct TestTransports {
    comm::MediaTransportFactory factory();

    std::function<void(TestTransport &)> prepare;
    // Creation number (from 0) that throws instead.
    std::optional<int> failCreation;
    std::vector<std::shared_ptr<TestTransport>> made;

    void settle();
};

// Links that come up at once over the UDP relay.
void comeUpAtOnce(TestTransport &transport);

class RecordingStatsPublisher : public MediaStatsPublisher {
public:
    void setConnection(std::weak_ptr<ScopeMediaChannels>) override { add("connection"); }
    void setCommunicator(std::shared_ptr<comm::StreamerCommunicator>) override { add("communicator"); }
    void setTransportType(MediaType mediaType, MediaTransportType type) override;
    void startListenerStats(std::uint32_t intervalMs) override { add("listener " + std::to_string(intervalMs)); }
    void stopListenerStats() override { add("listener stop"); }
    void startStreamerStats(std::uint32_t intervalMs) override;
    void pushStatsToStreamer() override { add("push"); }

    std::vector<std::string> calls();

    // Runs first in startStreamerStats, on the connecting thread.
    std::function<void()> beforeStreamerStats;

private:
    void add(std::string call);

    std::mutex mutex_;
    std::vector<std::string> calls_;
};

// The parts of a connection under test: links from `transports`, and a fake communicator and
// recording publisher per connect, stored in `communicator` and `publisher`; `*prepare` and
// `*preparePublisher`, when set then, shape each communicator and publisher. All must outlive
// the connection.
ScopeConnectionParts recordedParts(TestTransports &transports, std::shared_ptr<FakeCommunicator> &communicator,
                                   std::shared_ptr<RecordingStatsPublisher> &publisher,
                                   const std::function<void(FakeCommunicator &)> *prepare = nullptr,
                                   const std::function<void(RecordingStatsPublisher &)> *preparePublisher = nullptr);

// Remembers every listener call as text, in a journal it may share with other doubles,
// and lets the test wait for them. User records read "<id> a=1 v=0 s=0 video=<sink> screen=<sink>".
class RecordingScopeListener : public ScopeEventsListener {
public:
    explicit RecordingScopeListener(
        std::shared_ptr<tlv::test::CallJournal> journal = std::make_shared<tlv::test::CallJournal>());

    void onConnectionLost(const std::string &scopeId, int code, const std::string &message) override;
    void onMediaStreamFailure(const std::string &scopeId, MediaType mediaType, int code,
                              const std::string &message) override;
    void onMediaIssue(const std::string &scopeId, MediaType mediaType, bool active, QualityIssueType issue,
                      const std::string &message, std::optional<std::int64_t> userId) override;
    // "user <scope> joined|left <record>"
    void onUserEvent(const std::string &scopeId, const UserEvent &user) override;
    // "<medium>-stream <scope> <record>"
    void onVideoStreamEvent(const std::string &scopeId, const UserEvent &user) override;
    void onAudioStreamEvent(const std::string &scopeId, const UserEvent &user) override;
    void onScreenStreamEvent(const std::string &scopeId, const UserEvent &user) override;
    void onMediaStats(const std::string &, const media::MediaStats &) override {}
    void onMediaConnTypeChanged(const std::string &scopeId, const std::string &mediaType,
                                const std::string &transportType) override;
    void onMessage(const std::string &scopeId, std::int64_t sender, const std::string &data) override;
    void onSpeechActivity(const std::string &, const media::ScopeSpeechInfo &) override {}

    std::vector<std::string> calls() { return journal_->calls(); }
    // Waits until a call starting with `prefix` was made; false after a generous limit.
    bool waitFor(const std::string &prefix) { return journal_->waitFor(prefix); }
    int count(const std::string &prefix) { return journal_->count(prefix); }

private:
    std::shared_ptr<tlv::test::CallJournal> journal_;
};

std::string describe(const UserEvent &user);

class FakeSpeechChannel : public media::SpeechChannel {
public:
    void measureSpeechActivity(bool enabled) override { measuring = enabled; }
    media::SpeechLevel speechLevel(std::int64_t userId) override { return levels[userId]; }

    bool measuring = false;
    std::map<std::int64_t, media::SpeechLevel> levels;
};

class FakeStatsChannel : public media::StatsChannel {
public:
    std::vector<media::MediaStats> uplinkStats() override;
    std::vector<media::MediaStats> downlinkStats(std::int64_t userId) override;

    std::vector<media::MediaStats> uplink;
    std::map<std::int64_t, std::vector<media::MediaStats>> downlink;
    // Both calls throw PluginException with this code, as a channel that is not ready.
    std::optional<int> notReady;
};

// The base connection with media that only records its set-up and release.
class TestScopeConnection : public BaseScopeConnection {
public:
    using BaseScopeConnection::BaseScopeConnection;

    std::function<void()> setUpFailure;
    int setUps = 0;
    int releases = 0;

    std::shared_ptr<media::StatsChannel> audioStatsChannel() override { return audioStats; }
    std::shared_ptr<media::StatsChannel> videoStatsChannel() override { return videoStats; }
    std::shared_ptr<media::SpeechChannel> speechChannel() override { return nullptr; }
    std::vector<std::int64_t> remoteUserIds() const override { return {users.begin(), users.end()}; }

    // What the media would hold; set before connecting.
    std::shared_ptr<FakeStatsChannel> audioStats;
    std::shared_ptr<FakeStatsChannel> videoStats;
    std::set<std::int64_t> users;

protected:
    void setUpMedia(const ConnectionDescription &, const comm::AuthResult &) override;
    void releaseMedia() override { ++releases; }
};

// A scope's channels and users as the test sets them.
class FakeScopeMedia : public ScopeMediaChannels {
public:
    const std::string &scopeId() const override { return id; }
    std::shared_ptr<ScopeEventsListener> getEventsListener() const override;
    std::shared_ptr<media::StatsChannel> audioStatsChannel() override { return audio; }
    std::shared_ptr<media::StatsChannel> videoStatsChannel() override { return video; }
    std::shared_ptr<media::SpeechChannel> speechChannel() override { return speech; }
    std::vector<std::int64_t> remoteUserIds() const override { return {users.begin(), users.end()}; }

    std::string id = "scope-1";
    std::weak_ptr<ScopeEventsListener> listener;
    std::shared_ptr<FakeStatsChannel> audio;
    std::shared_ptr<FakeStatsChannel> video;
    std::shared_ptr<FakeSpeechChannel> speech;
    std::set<std::int64_t> users;
};

// Runs everything already queued on the processor.
void drain(utils::TaskProcessor &processor);

}  // namespace tlv::logic::test
