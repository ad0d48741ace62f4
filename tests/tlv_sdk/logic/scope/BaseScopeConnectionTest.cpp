/*
 * Drives a scope connection through connecting, link events, messaging, statistics and
 * disconnecting, with test doubles for the transports, communicator, publisher and listener. The
 * fixture builds the connection on a task processor with a thread of its own, and tests script the
 * doubles through hooks that have to be set before connect() is called. The fixture's connect()
 * runs the real one on the processor and throws its failure again on the test's thread. Link
 * reports start on other threads and are handled on the processor, so tests wait on the listener
 * or drain the processor before reading what was recorded.
 */
#include "tests/tlv_sdk/logic/manager/ManagerTestDoubles.h"
#include "tests/tlv_sdk/logic/scope/ScopeTestDoubles.h"
#include "tests/tlv_sdk/support/ErrorCode.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include "tlv_sdk/src/common/StratelException.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace tlv::logic::test {
namespace {

using ::tlv::test::codeOf;

using namespace std::chrono_literals;

// Links that come up do so at once, but their threads may wait long for a core on a loaded
// machine; the tests of the deadline itself set a short one.
constexpr int kDeadlineForLinksComingUp = 30000;
// In milliseconds, like the one above. Tests that expect the wait to run out spend this long in
// each failing connect, so it is kept short.
constexpr int kDeadlineWaitedOut = 300;

// Holds the doubles and the connection under test. The connection's parts refer back to these
// members, so a test can still change the hooks and transports after the connection has been
// built, as long as it does so before connecting.
class BaseScopeConnectionTest : public ::testing::Test {
public:
    BaseScopeConnectionTest()
    {
        description.scopeId = "scope-7";
        description.connectionTimeout = kDeadlineForLinksComingUp;
        // The connection already exists here, built by its member initialiser; these settings take
        // effect when a test connects.
        transports.prepare = comeUpAtOnce;
        connection->setEventsListener(listener);
    }
    ~BaseScopeConnectionTest() override
    {
        // The connection is let go while the processor it was given still runs. The hooks and
        // doubles its parts refer to are destroyed only after this body has finished.
        connection.reset();
        processor->stop(false);
    }

    ScopeConnectionParts parts()
    {
        // The hooks go in by address, so a function assigned after the connection was built is
        // still seen. The fixture must therefore outlive every connection made from these parts.
        return recordedParts(transports, communicator, publisher, &prepareCommunicator, &preparePublisher);
    }

    // On the scope's task processor, as the service layer connects: the links' reports, posted
    // there from their own threads, then wait until connect is done. A failure is thrown here
    // anew from its code and message. The exception itself stays on the processor's thread:
    // libstdc++ frees it (and its message) by reference counts that ThreadSanitizer cannot see,
    // so handing it over reads as a race between this thread's reads and the processor's free.
    void connect()
    {
        // What crosses the threads: a copy of the text, and a code only when the exception carried
        // one. An empty code later selects the plain runtime_error.
        struct Failure {
            std::string message;
            std::optional<int> code;  // of a PluginException
        };
        std::promise<std::optional<Failure>> outcome;
        // `outcome` is captured by reference, which works because this thread stays in get() until
        // the value is set. Calling this from the processor's own thread would block it, as the
        // posted work could not start.
        processor->post([this, &outcome]() {
            std::optional<Failure> failure;
            try {
                connection->connect(description, {"127.0.0.1", 9443});
            } catch (const PluginException &error) {
                failure = Failure{error.what(), error.code()};
            } catch (const std::exception &error) {
                failure = Failure{error.what(), std::nullopt};
            }
            // Reached on success as well, with an empty optional, so the waiting thread is
            // released either way.
            outcome.set_value(std::move(failure));
        });
        const std::optional<Failure> failure = outcome.get_future().get();
        if (failure && failure->code)
            throw PluginException(failure->message, *failure->code);
        if (failure)
            throw std::runtime_error(failure->message);
    }

    // The links' first reports reach the listener after connect returned.
    bool firstReportsArrived()
    {
        return listener->waitFor("type scope-7 audio MEDIA_TRANSPORT_TYPE_UDP_RELAY") &&
               listener->waitFor("type scope-7 video MEDIA_TRANSPORT_TYPE_UDP_RELAY");
    }

    // The publisher's first calls: set up, then the links' types as the wait saw them.
    void expectPublishingStartedWithBothLinksUp()
    {
        const auto calls = publisher->calls();
        // Guards the iterator arithmetic below, since begin() + 5 would run past the end of a
        // shorter list. A failed assertion returns from this helper only; the calling test carries
        // on.
        ASSERT_GE(calls.size(), 5u);
        // Only the first five calls are compared, because reports handled after connecting may add
        // more.
        EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 5),
                  (std::vector<std::string>{"connection", "communicator", "streamer 5000",
                                            "type audio MEDIA_TRANSPORT_TYPE_UDP_RELAY",
                                            "type video MEDIA_TRANSPORT_TYPE_UDP_RELAY"}));
    }

    // Expects one stop for each transport and returns the sum. Callers compare the sum with the
    // number they expect, as the loop alone would pass with no transports at all: two transports
    // stopped once each give 2.
    int stopsOfEveryTransport()
    {
        int total = 0;
        for (const auto &transport : transports.made) {
            EXPECT_EQ(transport->stops, 1) << mediaTypeToString(transport->mediaType);
            total += transport->stops;
        }
        return total;
    }

    ConnectionDescription description;
    TestTransports transports;
    std::shared_ptr<FakeCommunicator> communicator;
    // These two hooks are empty unless a test fills them, to make a step fail or to run extra work
    // in the middle of connecting.
    std::function<void(FakeCommunicator &)> prepareCommunicator;
    std::function<void(RecordingStatsPublisher &)> preparePublisher;
    std::shared_ptr<RecordingStatsPublisher> publisher;
    std::shared_ptr<RecordingScopeListener> listener = std::make_shared<RecordingScopeListener>();
    std::shared_ptr<utils::TaskProcessor> processor = std::make_shared<utils::TaskProcessor>("test scope");
    // Has to stay the last member: its initialiser uses the processor and calls parts(), which
    // reads the members above, and members are initialised in order of declaration.
    std::shared_ptr<TestScopeConnection> connection = std::make_shared<TestScopeConnection>(processor, parts());
};

TEST_F(BaseScopeConnectionTest, ConnectsWhenBothLinksAreUp)
{
    connect();
    EXPECT_TRUE(connection->isConnected());
    EXPECT_EQ(connection->setUps, 1);
    ASSERT_EQ(transports.made.size(), 2u);
    EXPECT_EQ(transports.made[0]->mediaType, MEDIA_TYPE_AUDIO);
    EXPECT_EQ(transports.made[0]->server.endpoint.port(), 4000);
    EXPECT_EQ(transports.made[1]->mediaType, MEDIA_TYPE_VIDEO);
    EXPECT_EQ(transports.made[1]->server.endpoint.port(), 4001);
    expectPublishingStartedWithBothLinksUp();
    // Waiting for both reports and then draining means that a surplus report already queued would
    // be counted too. The count of 2 stands for one report per link.
    ASSERT_TRUE(firstReportsArrived());
    drain(*processor);
    EXPECT_EQ(listener->count("type "), 2);
}

// Links come up on their own threads and may report before publishing starts: those reports
// wait on the processor until connect is done, after the publisher's first calls.
TEST_F(BaseScopeConnectionTest, ReportsOfLinksFasterThanPublishingComeAfterIt)
{
    preparePublisher = [this](RecordingStatsPublisher &recording) {
        recording.beforeStreamerStats = [this]() {
            transports.settle();
            // Long enough for a free processor to handle the queued reports; this one is busy.
            auto handled = std::make_shared<std::promise<void>>();
            // The probe is queued behind the connect that is running now, so this wait is expected
            // to last its full 200 ms. The promise is shared because the probe runs after this
            // lambda has returned.
            processor->post([handled]() { handled->set_value(); });
            handled->get_future().wait_for(200ms);
        };
    };
    connect();
    expectPublishingStartedWithBothLinksUp();
    drain(*processor);
    EXPECT_EQ(listener->count("type "), 2);
}

TEST_F(BaseScopeConnectionTest, LinksThatStayDownFailWith2005AtTheDeadline)
{
    // Audio comes up and video stays silent, so one link of the two is not enough to count as
    // connected.
    transports.prepare = [](TestTransport &transport) {
        if (transport.mediaType == MEDIA_TYPE_AUDIO)
            comeUpAtOnce(transport);
    };
    description.connectionTimeout = 400;
    tlv::test::LogCapture log;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(codeOf([this]() { connect(); }), error_code::kMediaLinksFailed);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // Connect may not give up before the 400 ms have passed. The ten seconds allowed on top are
    // slack for a loaded machine.
    EXPECT_GE(elapsed, 400ms);
    EXPECT_LT(elapsed, 400ms + 10s);
    EXPECT_TRUE(log.contains(logging::WARN, "Timeout waiting for media links to connect. Disconnecting"));
    EXPECT_FALSE(connection->isConnected());
}

// Connect tracks how long the sign-in and the media links took, in whole milliseconds; a
// failed media wait tracks only the sign-in.
TEST_F(BaseScopeConnectionTest, ConnectTracksSignalingAndMediaTimes)
{
    // Reads the number after " time=", a marker of six characters: "connectMediaTime time=12"
    // gives 12. Without the marker the result is -1, which fails the checks for at least 0 below.
    const auto timeOf = [](const std::string &event) {
        const auto at = event.find(" time=");
        return at == std::string::npos ? -1 : std::stoll(event.substr(at + 6));
    };
    RecordingTracking tracking;
    connection->setEventsTracking(&tracking);
    connect();
    ASSERT_EQ(tracking.events.size(), 2u);
    EXPECT_EQ(tracking.events[0].rfind("connectSignalingTime time=", 0), 0u);
    EXPECT_EQ(tracking.events[1].rfind("connectMediaTime time=", 0), 0u);
    EXPECT_GE(timeOf(tracking.events[0]), 0);
    EXPECT_GE(timeOf(tracking.events[1]), 0);
    // On the processor, where the links' reports may still be handled.
    processor->post([this]() { connection->disconnect(); });
    // The disconnect must have been carried out before the events are cleared and the same
    // connection is used again.
    drain(*processor);

    tracking.events.clear();
    // Neither link reports anything now, so the sign-in succeeds and the media wait runs out after
    // 50 ms.
    transports.prepare = [](TestTransport &) {};
    description.connectionTimeout = 50;
    EXPECT_EQ(codeOf([this]() { connect(); }), error_code::kMediaLinksFailed);
    ASSERT_EQ(tracking.events.size(), 1u);
    EXPECT_EQ(tracking.events[0].rfind("connectSignalingTime time=", 0), 0u);

    // `tracking` is a local that is destroyed before the fixture's connection, so it has to be
    // detached. The connect that follows succeeds, and the count stays at the 1 left by the failed
    // attempt.
    connection->setEventsTracking(nullptr);
    transports.prepare = comeUpAtOnce;
    connect();
    EXPECT_EQ(tracking.events.size(), 1u);
}

TEST_F(BaseScopeConnectionTest, LinkFailureWhileConnectingGivesItsCode)
{
    // A code given by the link is passed on unchanged, so 2014 stays 2014. A reported 0 is
    // replaced by 2005.
    const std::pair<int, int> cases[] = {{2014, 2014}, {0, 2005}};
    for (const auto &[reported, expected] : cases) {
        // The capture needs its own initialiser because a structured binding cannot be captured
        // directly before C++20.
        transports.prepare = [reported = reported](TestTransport &transport) {
            if (transport.mediaType == MEDIA_TYPE_VIDEO)
                transport.failsWith = reported;
        };
        // Made anew for each case, so the warning of the first cannot satisfy the check of the
        // second.
        tlv::test::LogCapture log;
        try {
            connect();
            ADD_FAILURE() << "connected";
        } catch (const PluginException &error) {
            EXPECT_EQ(error.code(), expected);
            EXPECT_STREQ(error.what(), "Failed to connect media links");
        }
        EXPECT_TRUE(log.contains(logging::WARN, "Media link connection failure. Disconnecting"));
    }
}

// Every way connect can fail leaves no transport running and the scope disconnected.
TEST_F(BaseScopeConnectionTest, EveryFailureClosesTheTransportsItMade)
{
    // `arrange` runs after the fixture has been reset for the case and just before connecting.
    // `transportsMade` is how many transports exist when the failure strikes; each of them must
    // have been stopped exactly once.
    struct Case {
        const char *name;
        std::function<void(BaseScopeConnectionTest &)> arrange;
        int transportsMade;
    };
    // The counts follow the order of the steps in connect. Sign-in comes before the transports, so
    // failing there leaves 0; failing on the second transport leaves the first, so 1; media set-up
    // and the wait for links come when both exist, so 2.
    const Case cases[] = {
        {"links time out",
         [](BaseScopeConnectionTest &test) {
             test.transports.prepare = nullptr;
             test.description.connectionTimeout = kDeadlineWaitedOut;
         },
         2},
        {"a link fails",
         [](BaseScopeConnectionTest &test) {
             test.transports.prepare = [](TestTransport &transport) { transport.failsWith = 2005; };
         },
         2},
        {"second transport cannot be made",
         [](BaseScopeConnectionTest &test) { test.transports.failCreation = 1; }, 1},
        {"media set-up fails",
         [](BaseScopeConnectionTest &test) {
             test.connection->setUpFailure = []() { throw std::runtime_error("no channels"); };
         },
         2},
        {"sign-in fails",
         [](BaseScopeConnectionTest &test) {
             test.prepareCommunicator = [](FakeCommunicator &fake) {
                 fake.connectFailure = []() { throw comm::CommunicationException("rejected", 2003); };
             };
         },
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh transports and a new connection keep the counts of one case out of the next. The
        // communicator hook is cleared as well, or a failure set by one case would act in those
        // after it.
        transports = TestTransports{};
        transports.prepare = comeUpAtOnce;
        description.connectionTimeout = kDeadlineForLinksComingUp;
        prepareCommunicator = nullptr;
        connection = std::make_shared<TestScopeConnection>(processor, parts());
        c.arrange(*this);
        EXPECT_THROW(connect(), std::exception);
        EXPECT_EQ(static_cast<int>(transports.made.size()), c.transportsMade);
        EXPECT_EQ(stopsOfEveryTransport(), c.transportsMade);
        // One disconnect is expected even when the sign-in itself was what failed.
        EXPECT_EQ(communicator->disconnects, 1);
        EXPECT_FALSE(connection->isConnected());
    }
}

TEST_F(BaseScopeConnectionTest, SecondConnectIsUnaffectedByTheFirstFailure)
{
    transports.prepare = [](TestTransport &transport) { transport.failsWith = 2014; };
    EXPECT_EQ(codeOf([this]() { connect(); }), 2014);
    // Audio is made first, so index 0 is the audio link. The copy is taken now because the hook
    // below needs the old transport during the second attempt.
    const auto firstAudio = transports.made[0];

    // A late failure of the first attempt's link arrives while the second one waits.
    transports.prepare = [firstAudio](TestTransport &transport) {
        comeUpAtOnce(transport);
        if (transport.mediaType == MEDIA_TYPE_AUDIO)
            transport.onConnect = [firstAudio]() { firstAudio->fail(2014); };
    };
    // If the old link's failure counted here, this would throw 2014 instead of connecting.
    connect();
    EXPECT_TRUE(connection->isConnected());
}

TEST_F(BaseScopeConnectionTest, LateLinkUpOfAnEarlierAttemptDoesNotCount)
{
    description.connectionTimeout = kDeadlineWaitedOut;
    transports.prepare = [](TestTransport &transport) {
        if (transport.mediaType == MEDIA_TYPE_AUDIO)
            comeUpAtOnce(transport);
    };
    EXPECT_EQ(codeOf([this]() { connect(); }), error_code::kMediaLinksFailed);
    // Index 1 is the first attempt's video link, the one that never came up.
    const auto firstVideo = transports.made[1];

    // Only the new audio link comes up; the old video link reports itself up meanwhile.
    transports.prepare = [firstVideo](TestTransport &transport) {
        if (transport.mediaType == MEDIA_TYPE_AUDIO)
            comeUpAtOnce(transport);
        else
            transport.onConnect = [firstVideo]() { firstVideo->reportType(MEDIA_TRANSPORT_TYPE_UDP_RELAY); };
    };
    // By now the new audio link and the old video link have both reported. Were reports matched by
    // media type alone, the pair would look complete and connect would succeed; it must instead
    // wait out its 300 ms and fail.
    EXPECT_EQ(codeOf([this]() { connect(); }), error_code::kMediaLinksFailed);
    EXPECT_FALSE(connection->isConnected());
}

// The service layer connects on the scope's own task processor (as connect() here does); the
// links' reports must not need that thread to wake the wait.
TEST_F(BaseScopeConnectionTest, ConnectRunsOnTheScopesTaskProcessor)
{
    // A code of 0 means nothing was thrown. If the wait depended on work queued behind it on the
    // processor, it would sit out the whole 30000 ms and fail.
    EXPECT_EQ(codeOf([this]() { connect(); }), 0);
    EXPECT_TRUE(firstReportsArrived());
}

TEST_F(BaseScopeConnectionTest, LinkEventsAfterConnectingReachTheListener)
{
    connect();
    // Both first reports have to be in before further events are raised, since the comparison
    // below skips exactly two calls.
    ASSERT_TRUE(firstReportsArrived());
    TestTransport &audio = *transports.made[0];
    TestTransport &video = *transports.made[1];
    video.reportType(MEDIA_TRANSPORT_TYPE_UDP_P2P);
    audio.problem(true);
    audio.problem(false);
    video.fail(2005);
    audio.announce({boost::asio::ip::make_address("203.0.113.9"), 7000});
    drain(*processor);
    const auto calls = listener->calls();
    const std::vector<std::string> after(calls.begin() + 2, calls.end());
    EXPECT_EQ(after, (std::vector<std::string>{"type scope-7 video MEDIA_TRANSPORT_TYPE_UDP_P2P",
                                               "issue scope-7 audio on 1 Problem in media connection",
                                               "issue scope-7 audio off 1 Problem in media connection",
                                               "failure scope-7 video 2005 Media failed"}));
    // Still the last entry although two problem reports and a failure came after it, so those go
    // to the listener but not to the publisher.
    EXPECT_EQ(publisher->calls().back(), "type video MEDIA_TRANSPORT_TYPE_UDP_P2P");
    // The announced address went to the communicator and left no entry in the listener's calls
    // above.
    ASSERT_EQ(communicator->announced.size(), 1u);
    EXPECT_EQ(communicator->announced[0].second, 0);
    // A link failure after connecting is reported but does not take the scope down by itself.
    EXPECT_TRUE(connection->isConnected());
}

TEST_F(BaseScopeConnectionTest, FailureWithTheListenerGoneIsLogged)
{
    connect();
    // The connection does not keep its listener alive, so dropping the fixture's reference is
    // enough to make it go away.
    listener.reset();
    tlv::test::LogCapture log;
    transports.made[0]->fail(2005);
    drain(*processor);
    EXPECT_TRUE(log.contains(logging::ERROR, "Cannot dispatch error notification to higher layer"));
    // Asking for the missing listener is an error too, rather than a null result.
    EXPECT_EQ(codeOf([this]() { connection->getEventsListener(); }), error_code::kInternal);
}

TEST_F(BaseScopeConnectionTest, LostStreamerLinkDisconnectsAndReachesTheListenerOnce)
{
    connect();
    // The lambda gets its own copy, so the processor's thread does not read the communicator's
    // field later.
    auto events = communicator->listener;
    processor->post([events]() { events->onConnectionLost(2006, "Streamer dropped the connection"); });
    drain(*processor);
    EXPECT_EQ(listener->count("lost scope-7 2006 Streamer dropped the connection"), 1);
    // Counting by the bare prefix also catches a second loss report with a different code or text.
    EXPECT_EQ(listener->count("lost "), 1);
    EXPECT_FALSE(connection->isConnected());
    EXPECT_EQ(communicator->disconnects, 1);
    EXPECT_EQ(stopsOfEveryTransport(), 2);
    EXPECT_EQ(connection->releases, 1);
}

TEST_F(BaseScopeConnectionTest, MessagesGoThroughTheCommunicator)
{
    // Before connecting, a message is refused with an error rather than queued: "early" is absent
    // from the two messages checked below.
    EXPECT_EQ(codeOf([this]() { connection->sendMessage("early", std::nullopt); }), error_code::kInvalidState);
    connect();
    connection->sendMessage("to all", std::nullopt);
    connection->sendMessage("to one", std::int64_t{42});
    // The list of senders travels as a media event, not as a message, so it is recorded
    // separately.
    connection->setAllowedSenders({3, 4}, MEDIA_TYPE_VIDEO);
    ASSERT_EQ(communicator->messages.size(), 2u);
    EXPECT_EQ(communicator->messages[0], std::make_pair(std::optional<std::int64_t>{}, std::string("to all")));
    EXPECT_EQ(communicator->messages[1], std::make_pair(std::optional<std::int64_t>{42}, std::string("to one")));
    ASSERT_EQ(communicator->mediaEvents.size(), 1u);
    EXPECT_EQ(communicator->mediaEvents[0].type, comm::MEDIA_EVENT_SET_ALLOWED_USERS);
    EXPECT_EQ(communicator->mediaEvents[0].mediaType, MEDIA_TYPE_VIDEO);
    EXPECT_EQ(communicator->mediaEvents[0].allowedUsers, (std::set<std::int64_t>{3, 4}));

    auto events = communicator->listener;
    processor->post([events]() { events->onMessage(8, "hi"); });
    drain(*processor);
    EXPECT_EQ(listener->count("message scope-7 8 hi"), 1);
}

TEST_F(BaseScopeConnectionTest, StatisticsIntervalIsMillisecondsIn32Bits)
{
    {
        tlv::test::LogCapture log;
        // While the scope is not connected the call only logs a warning and throws nothing.
        connection->startMeasuringStatistics(1000);
        EXPECT_TRUE(log.contains(logging::WARN, "Trying to start measuring statistics, but scope isn't connected"));
    }
    connect();
    ASSERT_TRUE(firstReportsArrived());
    // Kept in 64 bits so that `largest + 1` does not wrap to 0. Intervals from 1 to 4294967295 are
    // accepted; 0, negative values and 4294967296 give 1002.
    const std::int64_t largest = std::numeric_limits<std::uint32_t>::max();
    const std::pair<std::int64_t, int> cases[] = {
        {70000, 0}, {1, 0}, {largest, 0}, {0, 1002}, {-1000, 1002}, {largest + 1, 1002}};
    for (const auto &[interval, code] : cases) {
        EXPECT_EQ(codeOf([&]() { connection->startMeasuringStatistics(interval); }), code) << interval;
    }
    connection->stopMeasuringStatistics();
    const auto calls = publisher->calls();
    // Three accepted intervals and the stop make four calls. The refused values must leave no
    // entry between them.
    const std::vector<std::string> listenerCalls(calls.end() - 4, calls.end());
    EXPECT_EQ(listenerCalls, (std::vector<std::string>{"listener 70000", "listener 1",
                                                       "listener " + std::to_string(largest), "listener stop"}));
}

TEST_F(BaseScopeConnectionTest, DisconnectOfANeverConnectedScopeOnlyLogs)
{
    tlv::test::LogCapture log;
    // Disconnecting needs no earlier connect and may be repeated; each call logs its note, hence
    // the 2 below.
    connection->disconnect();
    connection->disconnect();
    EXPECT_EQ(log.count(logging::NOTE, "Scope disconnected"), 2);
    EXPECT_TRUE(transports.made.empty());
    EXPECT_FALSE(connection->isConnected());
}

}  // namespace
}  // namespace tlv::logic::test
