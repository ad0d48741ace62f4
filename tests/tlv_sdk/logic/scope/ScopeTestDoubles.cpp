#include "tests/tlv_sdk/logic/scope/ScopeTestDoubles.h"

#include "tlv_sdk/src/common/StratelException.h"

#include <chrono>
#include <future>

namespace tlv::logic::test {

TestTransport::TestTransport(MediaType type, std::function<void(bool)> problemHandler)
    : mediaType(type), problemHandler_(std::move(problemHandler))
{
}

// The report thread uses this object, and destroying a joinable std::thread ends the program, so
// the thread is joined first.
TestTransport::~TestTransport() { joinIoThread(); }

void TestTransport::joinIoThread()
{
    // Held during the join, so two callers cannot join the same thread at once. The joinable()
    // check lets settle(), stop() and the destructor follow one another in any order. Must not be
    // reached from the report thread itself, which would wait for its own end.
    std::lock_guard<std::mutex> lock(ioThreadMutex_);
    if (ioThread_.joinable())
        ioThread_.join();
}

void TestTransport::settle() { joinIoThread(); }

void TestTransport::connect(const comm::MediaEndpointDescription &serverLink, const TransportSettings &,
                            TransportTypeListener listener)
{
    server = serverLink;
    listener_ = std::move(listener);
    // Runs before the outcome is read, so the hook can still set comesUpAs or failsWith; if it
    // throws, no report is made.
    if (onConnect)
        onConnect();
    // With both set, comesUpAs wins; with neither, the link stays silent, as for a connection
    // timeout. Settle or stop before connecting again with an outcome set: assigning over a
    // joinable std::thread terminates the program.
    if (comesUpAs || failsWith) {
        ioThread_ = std::thread([this]() {
            if (comesUpAs)
                listener_(*comesUpAs);
            else
                errorHandler_(*failsWith);
        });
    }
}

void TestTransport::stop()
{
    // Joined before counting, so no report from this transport is still running once stop()
    // returns.
    joinIoThread();
    ++stops;
}

comm::MediaTransportFactory TestTransports::factory()
{
    // Captures this, so the TestTransports object must outlive the factory.
    return [this](MediaType mediaType, std::function<void(bool)> problemHandler) {
        // The index counts transports already made: 0 fails the first creation, 1 the second. A
        // failed creation adds nothing to the list, so a retry fails too until failCreation
        // changes.
        if (failCreation && *failCreation == static_cast<int>(made.size()))
            throw std::runtime_error("no transport");
        auto transport = std::make_shared<TestTransport>(mediaType, std::move(problemHandler));
        if (prepare)
            prepare(*transport);
        // Shared ownership keeps the transport readable after the connection has let go of it.
        made.push_back(transport);
        return transport;
    };
}

void TestTransports::settle()
{
    for (auto &transport : made)
        transport->settle();
}

// The factories hold references to transports, communicator and publisher and copy the two hook
// pointers, so all of these must outlive the returned parts. The hooks are looked up at creation
// time, and a null pointer or an empty function is skipped.
ScopeConnectionParts recordedParts(TestTransports &transports, std::shared_ptr<FakeCommunicator> &communicator,
                                   std::shared_ptr<RecordingStatsPublisher> &publisher,
                                   const std::function<void(FakeCommunicator &)> *prepare,
                                   const std::function<void(RecordingStatsPublisher &)> *preparePublisher)
{
    ScopeConnectionParts made;
    made.communicatorFactory = [&communicator, prepare](std::shared_ptr<utils::TaskProcessor>) {
        // Written to the caller's variable, which is thus unset until the connection calls the
        // factory and afterwards holds the latest one made.
        communicator = std::make_shared<FakeCommunicator>();
        if (prepare && *prepare)
            (*prepare)(*communicator);
        return communicator;
    };
    made.transportFactory = transports.factory();
    made.statsPublisherFactory = [&publisher, preparePublisher](std::shared_ptr<utils::TaskProcessor>) {
        publisher = std::make_shared<RecordingStatsPublisher>();
        if (preparePublisher && *preparePublisher)
            (*preparePublisher)(*publisher);
        return publisher;
    };
    return made;
}

void comeUpAtOnce(TestTransport &transport) { transport.comesUpAs = MEDIA_TRANSPORT_TYPE_UDP_RELAY; }

void RecordingStatsPublisher::setTransportType(MediaType mediaType, MediaTransportType type)
{
    add("type " + mediaTypeToString(mediaType) + " " + mediaTransportTypeToString(type));
}

void RecordingStatsPublisher::startStreamerStats(std::uint32_t intervalMs)
{
    // Called outside the lock, so the hook may read calls(); if it throws, the start is not
    // recorded.
    if (beforeStreamerStats)
        beforeStreamerStats();
    add("streamer " + std::to_string(intervalMs));
}

std::vector<std::string> RecordingStatsPublisher::calls()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

void RecordingStatsPublisher::add(std::string call)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
}

RecordingScopeListener::RecordingScopeListener(std::shared_ptr<tlv::test::CallJournal> journal)
    : journal_(std::move(journal))
{
}

// Tests compare this text literally, flags as 0 or 1 and a missing sink as nothing: "302 a=0 v=1
// s=0 video=sink-1 screen=".
std::string describe(const UserEvent &user)
{
    return std::to_string(user.userId) + " a=" + std::to_string(user.audioPublished) +
           " v=" + std::to_string(user.videoPublished) + " s=" + std::to_string(user.screenPublished) +
           " video=" + user.videoSinkId + " screen=" + user.screenSinkId;
}

void RecordingScopeListener::onUserEvent(const std::string &scopeId, const UserEvent &user)
{
    journal_->add("user " + scopeId + (user.isConnected ? " joined " : " left ") + describe(user));
}

void RecordingScopeListener::onVideoStreamEvent(const std::string &scopeId, const UserEvent &user)
{
    journal_->add("video-stream " + scopeId + " " + describe(user));
}

void RecordingScopeListener::onAudioStreamEvent(const std::string &scopeId, const UserEvent &user)
{
    journal_->add("audio-stream " + scopeId + " " + describe(user));
}

void RecordingScopeListener::onScreenStreamEvent(const std::string &scopeId, const UserEvent &user)
{
    journal_->add("screen-stream " + scopeId + " " + describe(user));
}

void RecordingScopeListener::onConnectionLost(const std::string &scopeId, int code, const std::string &message)
{
    journal_->add("lost " + scopeId + " " + std::to_string(code) + " " + message);
}

void RecordingScopeListener::onMediaStreamFailure(const std::string &scopeId, MediaType mediaType, int code,
                                                  const std::string &message)
{
    journal_->add("failure " + scopeId + " " + mediaTypeToString(mediaType) + " " + std::to_string(code) + " " + message);
}

void RecordingScopeListener::onMediaIssue(const std::string &scopeId, MediaType mediaType, bool active,
                                          QualityIssueType issue, const std::string &message,
                                          std::optional<std::int64_t> userId)
{
    // The issue is written as its enum number, and the user part appears only when an id was
    // given.
    journal_->add("issue " + scopeId + " " + mediaTypeToString(mediaType) + (active ? " on " : " off ") +
                  std::to_string(static_cast<int>(issue)) + " " + message +
                  (userId ? " user=" + std::to_string(*userId) : ""));
}

void RecordingScopeListener::onMediaConnTypeChanged(const std::string &scopeId, const std::string &mediaType,
                                                    const std::string &transportType)
{
    journal_->add("type " + scopeId + " " + mediaType + " " + transportType);
}

void RecordingScopeListener::onMessage(const std::string &scopeId, std::int64_t sender, const std::string &data)
{
    journal_->add("message " + scopeId + " " + std::to_string(sender) + " " + data);
}

void TestScopeConnection::setUpMedia(const ConnectionDescription &, const comm::AuthResult &)
{
    // Counted before the hook, so an attempt that throws still shows.
    ++setUps;
    if (setUpFailure)
        setUpFailure();
}

// Relies on tasks running in the order posted: once the marker task has run, so has everything
// queued before it. Tasks that those post in turn may still be waiting.
void drain(utils::TaskProcessor &processor)
{
    std::promise<void> done;
    processor.post([&done]() { done.set_value(); });
    done.get_future().wait();
}

std::vector<media::MediaStats> FakeStatsChannel::uplinkStats() {
    // notReady carries the error code to throw; while it is empty the prepared records are
    // returned.
    if (notReady) {
        throw PluginException("channel not ready", *notReady);
    }
    return uplink;
}

std::vector<media::MediaStats> FakeStatsChannel::downlinkStats(std::int64_t userId) {
    if (notReady) {
        throw PluginException("channel not ready", *notReady);
    }
    // A user without prepared records gets an empty list, not an error.
    return downlink[userId];
}

std::shared_ptr<ScopeEventsListener> FakeScopeMedia::getEventsListener() const {
    // The returned pointer keeps the listener alive while the caller uses it; an expired one
    // raises an error instead of giving null.
    if (auto alive = listener.lock()) {
        return alive;
    }
    throw PluginException("Cannot get listener as reference to it expired.", error_code::kInternal);
}

void FakeCommunicator::sendMediaState(bool audio, bool video, bool screen)
{
    // Recorded before the failure hook, so a send that throws is listed as well; audio and screen
    // without video reads "1 0 1".
    mediaStates.push_back(std::to_string(audio) + " " + std::to_string(video) + " " + std::to_string(screen));
    if (mediaStateFailure)
        mediaStateFailure();
}

comm::AuthResult FakeCommunicator::connect(const ConnectionDescription &, const StreamerEndpoint &)
{
    ++connects;
    if (connectFailure)
        connectFailure();
    comm::AuthResult result;
    // Different ports, 4000 for audio and 4001 for video, let a test tell which link a transport
    // was given. All other fields keep their defaults.
    result.audioLink.endpoint = {boost::asio::ip::make_address("127.0.0.1"), 4000};
    result.videoLink.endpoint = {boost::asio::ip::make_address("127.0.0.1"), 4001};
    return result;
}

}  // namespace tlv::logic::test
