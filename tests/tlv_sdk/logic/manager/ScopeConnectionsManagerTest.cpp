/*
 * Drives ScopeConnectionsManager through requests, connection losses, reconnections, deferred
 * disconnects and event forwarding, with fakes on all sides. The fixture's add() registers a scope
 * with a fake resolver and connection that share one journal; the test then calls the manager and
 * advances the scheduler by hand to let pending work run. Outcomes are read from four places: the
 * journal for calls on the fakes, the dispatcher for application events, `tracking` for tracked
 * events, and the exceptions the manager throws. Because the random source is a field of the
 * fixture, reconnection delays are exact numbers.
 */
#include "tests/tlv_sdk/logic/manager/ManagerTestDoubles.h"
#include "tests/tlv_sdk/logic/scope/ManualScheduler.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include "tlv_sdk/src/client/core/logic/manager/ScopeConnectionsManager.h"
#include "tlv_sdk/src/common/StratelException.h"

#include <gtest/gtest.h>

namespace tlv::logic::test {
namespace {

using Strings = std::vector<std::string>;

// Code 0 with empty text means that the call returned without throwing.
struct Failure {
    int code = 0;
    std::string text;

    bool operator==(const Failure &other) const { return code == other.code && text == other.text; }
};

// Lets GoogleTest print both sides of a failed comparison as readable text.
std::ostream &operator<<(std::ostream &stream, const Failure &failure)
{
    return stream << failure.code << " \"" << failure.text << "\"";
}

// The LogicException the call throws; code 0 when it returns.
Failure failureOf(const std::function<void()> &call)
{
    // Only LogicException is turned into a value; any other exception passes through and fails the
    // test.
    try {
        call();
    } catch (const LogicException &error) {
        return {error.code(), error.what()};
    }
    return {};
}

// This refusal has the same code 1001 as the one for an unknown scope, so tests compare the text
// to tell the two apart.
std::string reconnectionPhase(const std::string &scopeId)
{
    return "Scope with given id '" + scopeId + "' is in reconnection phase";
}

class ScopeConnectionsManagerTest : public ::testing::Test {
protected:
    // The manager gets a plain pointer to `tracking`, which is declared before it and so is
    // destroyed after it.
    ScopeConnectionsManagerTest() { manager->setEventsTracking(&tracking); }

    // Registers a fake connection for `scopeId`, on "streamer-<id>:4000" with an auxiliary
    // endpoint "aux-<id>:443" when asked; its resolver moves it to "fresh-<id>".
    std::shared_ptr<FakeScopeConnection> add(const std::string &scopeId, const std::string &name = {},
                                             bool auxiliary = false)
    {
        ConnectionDescription description;
        description.scopeId = scopeId;
        description.streamerHost = "streamer-" + scopeId;
        description.streamerPort = 4000;
        description.hasAuxiliaryEndpoint = auxiliary;
        description.auxiliaryHost = "aux-" + scopeId;
        description.auxiliaryPort = 443;
        auto resolver = std::make_shared<FakeResolver>(description, journal);
        // A single spare host: the first successful resolve moves to it and later ones stay there.
        resolver->hosts = {"fresh-" + scopeId};
        // Kept so that tests can script resolve failures. Adding the same scope again replaces the
        // entry, so it refers to the latest registration.
        resolvers[scopeId] = resolver;
        auto connection = std::make_shared<FakeScopeConnection>(name.empty() ? scopeId : name, journal);
        manager->registerConnection(resolver, connection);
        return connection;
    }

    // What the fakes were asked since the last call.
    Strings takeJournal()
    {
        // Only the contents are taken: the fakes hold a pointer to this same vector. The clear()
        // is needed because a moved-from vector has an unspecified value.
        Strings calls = std::move(*journal);
        journal->clear();
        return calls;
    }

    std::string lastEvent() const
    {
        const Strings events = dispatcher->events();
        return events.empty() ? "" : events.back();
    }

    // What the manager's random source returns next. The lambda reads it at each draw, so it has
    // to be set before the call or the advance that picks a delay.
    std::uint32_t nextRandom = 0;
    Journal journal = std::make_shared<Strings>();
    std::map<std::string, std::shared_ptr<FakeResolver>> resolvers;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<RecordingDispatcher> dispatcher = std::make_shared<RecordingDispatcher>();
    RecordingTracking tracking;
    // Declared last because its initialiser uses the dispatcher and scheduler above, and so that
    // it is destroyed before everything it was given.
    std::shared_ptr<ScopeConnectionsManager> manager =
        std::make_shared<ScopeConnectionsManager>(dispatcher, scheduler, [this]() { return nextRandom; });
};

TEST_F(ScopeConnectionsManagerTest, RequestForAnUnknownScopeNamesTheExistingOnes)
{
    // One entry for each request that names a scope, so that all of them are held to the same
    // refusal.
    const std::function<void(const std::string &)> requests[] = {
        [this](const std::string &id) { manager->publish(id, "audio", {}); },
        [this](const std::string &id) { manager->unpublish(id, "audio"); },
        [this](const std::string &id) { manager->reconfigureVideo(id, std::make_shared<media::VideoStreamSettings>()); },
        [this](const std::string &id) { manager->monitorSpeechActivity(id, true); },
        [this](const std::string &id) { manager->startMeasuringStatistics(id, 5); },
        [this](const std::string &id) { manager->stopMeasuringStatistics(id); },
        [this](const std::string &id) { manager->sendMessage(id, "hi", std::nullopt); },
        [this](const std::string &id) { manager->setAllowedSenders(id, {1}, MEDIA_TYPE_VIDEO); },
        [this](const std::string &id) { manager->getScopeProperty(id, "audio.gain"); },
        [this](const std::string &id) { manager->setScopeProperty(id, "audio.gain", "1"); },
        [this](const std::string &id) { manager->disconnect(id); },
    };
    for (const auto &request : requests)
        EXPECT_EQ(failureOf([&]() { request("z"); }),
                  (Failure{1001, "Scope with given id 'z' doesn't exist. Existing scopes: "}));

    // Registered in the order y, x but expected as "x, y, ": the message lists scopes by id and
    // keeps a separator after the last one.
    add("y");
    add("x");
    for (const auto &request : requests)
        EXPECT_EQ(failureOf([&]() { request("z"); }),
                  (Failure{1001, "Scope with given id 'z' doesn't exist. Existing scopes: x, y, "}));
    // A refused request must not reach the connection of another scope.
    EXPECT_TRUE(takeJournal().empty());
}

TEST_F(ScopeConnectionsManagerTest, RequestsReachTheScopesConnection)
{
    add("s1");
    add("s2");
    // The interval is given in seconds and reaches the connection in milliseconds: 5 becomes
    // "statistics 5000".
    manager->startMeasuringStatistics("s1", 5);
    manager->stopMeasuringStatistics("s1");
    manager->publish("s2", "screen", {{"windowId", "7"}, {"nativeWidth", "800"}});
    // The fake writes "unpublish video" for unpublishVideo() and for unpublish("video") alike, so
    // this checks the effect and not which of the two the manager picks.
    manager->unpublish("s2", "video");
    auto settings = std::make_shared<media::VideoStreamSettings>();
    settings->maxWidth = 1280;
    settings->maxHeight = 720;
    manager->reconfigureVideo("s1", settings);
    manager->monitorSpeechActivity("s1", true);
    manager->sendMessage("s1", "hello", std::int64_t{42});
    manager->sendMessage("s2", "all of you", std::nullopt);
    manager->setAllowedSenders("s2", {1, 2, 3}, MEDIA_TYPE_VIDEO);
    manager->setScopeProperty("s1", "video.quality", "low");
    // The dotted key must be split into the same sections for reading as for writing, or the
    // fake's lookup would throw. The read adds nothing to the journal.
    EXPECT_EQ(manager->getScopeProperty("s1", "video.quality"), "low");
    manager->setScopeProperty("s1", "video.encoder.maxBitrate", "900");
    EXPECT_EQ(takeJournal(), (Strings{"s1 statistics 5000", "s1 stop statistics",
                                      "s2 publish screen nativeWidth=800 windowId=7", "s2 unpublish video",
                                      "s1 reconfigure video 1280x720", "s1 speech on", "s1 message hello to 42", "s2 message all of you to all",
                                      "s2 allowed video 3", "s1 set video/quality=low",
                                      "s1 set video/encoder/maxBitrate=900"}));

    // The device and audio switches reach every scope, also one being reconnected.
    manager->onConnectionLost("s2", 2006, "Streamer dropped the connection");
    // Audio starts out enabled, and losing a connection does not change that.
    EXPECT_TRUE(manager->audioEnabled());
    manager->disableAudio();
    EXPECT_FALSE(manager->audioEnabled());
    manager->enableAudio();
    EXPECT_TRUE(manager->audioEnabled());
    manager->notifyAudioCaptureDeviceChanged();
    manager->notifyAudioOutputDeviceChanged();
    EXPECT_EQ(takeJournal(), (Strings{"s1 disable audio", "s2 disable audio", "s1 enable audio", "s2 enable audio",
                                      "s1 capture device", "s2 capture device", "s1 output device",
                                      "s2 output device"}));
}

TEST_F(ScopeConnectionsManagerTest, LostConnectionIsRetriedAfterARandomisedDelay)
{
    // The random number is reduced modulo 1000 and the delay rounded down to a multiple of 500 ms.
    // For code 2006 and 555: 10000 + 555 * 5 = 12775, which gives 12500. For code 6010 the reduced
    // number itself is rounded, so 499 gives 0 and 500 gives 500.
    struct Case {
        int code;
        std::uint32_t random;
        std::uint64_t delayMs;
    };
    // The pairs 499/500 and 99/100 sit on either side of a rounding step. The values 1'000'999 and
    // 4'294'967'295 check the reduction: they act as 999 and 295.
    const Case cases[] = {
        // The streamer asks for a prompt reconnection.
        {6010, 0, 0},
        {6010, 499, 0},
        {6010, 500, 500},
        {6010, 999, 500},
        {6010, 1'000'999, 500},
        // Any other code waits 10 to 15 s in steps of 500 ms.
        {2003, 0, 10000},
        {2003, 99, 10000},
        {2003, 100, 10500},
        {2006, 555, 12500},
        {2006, 999, 14500},
        {2007, 4'294'967'295u, 11000},
    };
    int scopeNumber = 0;
    for (const Case &c : cases) {
        const std::string scopeId = "scope-" + std::to_string(++scopeNumber);
        SCOPED_TRACE(scopeId);
        tlv::test::LogCapture log;
        add(scopeId);
        // Must come before the loss, because the delay is drawn while the loss is being handled.
        nextRandom = c.random;
        manager->onConnectionLost(scopeId, c.code, "link gone");

        // The application hears of the loss at once, marked as one that will be retried, before
        // any attempt has run.
        EXPECT_EQ(lastEvent(), "lost " + scopeId + " retry " + std::to_string(c.code) + " link gone");
        EXPECT_EQ(tracking.events.back(), "connectionLost errCode=" + std::to_string(c.code) + " msg=link gone");
        EXPECT_EQ(scheduler->pendingDelays(), (std::vector<std::uint64_t>{c.delayMs}));
        EXPECT_TRUE(log.contains(logging::WARN, "Lost connection to scope " + scopeId + ". Trying to reestablish it."));
        EXPECT_TRUE(log.contains(logging::NOTE, "Reconnection will occur in " + std::to_string(c.delayMs) + " ms"));
        // The scope is still registered while it waits, but requests are refused with the
        // reconnection text and not with "doesn't exist".
        EXPECT_EQ(failureOf([&]() { manager->publish(scopeId, "audio", {}); }),
                  (Failure{1001, reconnectionPhase(scopeId)}));

        // Removed while waiting: the pending attempt goes too, and nothing is disconnected twice.
        manager->disconnect(scopeId);
        EXPECT_FALSE(manager->hasScope(scopeId));
        EXPECT_TRUE(scheduler->pendingDelays().empty());
    }
    // Well past the longest delay: an attempt that had survived its scope would now show up as a
    // connect line.
    scheduler->advance(60000);
    EXPECT_TRUE(takeJournal().empty());
}

TEST_F(ScopeConnectionsManagerTest, ReplacedBySameUserIsRemovedWithoutReconnecting)
{
    tlv::test::LogCapture log;
    add("s");
    manager->onConnectionLost("s", 2015, "Another client with the same user id connected");

    // Compares the entire list, so the loss is reported exactly once, as final, and no retry is
    // announced.
    EXPECT_EQ(dispatcher->events(), (Strings{"lost s final 2015 Another client with the same user id connected"}));
    EXPECT_EQ(tracking.events,
              (Strings{"connectionLost errCode=2015 msg=Another client with the same user id connected"}));
    EXPECT_TRUE(log.contains(logging::NOTE, "New user connected with the same ID. Skipping reconnection"));
    EXPECT_FALSE(manager->hasScope("s"));
    EXPECT_TRUE(scheduler->pendingDelays().empty());
    scheduler->advance(60000);
    // Empty means neither a reconnect nor a disconnect call: the lost connection is simply
    // dropped.
    EXPECT_TRUE(takeJournal().empty());
}

TEST_F(ScopeConnectionsManagerTest, ReconnectionTriesTheSameStreamerFirstThenAFreshOne)
{
    // `firstTryFailure` is thrown by the first connect, and null means that it succeeds. `calls`
    // is the complete journal of the one attempt that follows.
    struct Case {
        const char *name;
        bool useAuxEndpoint;
        bool hasAuxEndpoint;
        std::function<void()> firstTryFailure;
        Strings calls;
    };
    // After a failed first connect the resolver moves the scope from streamer-s to fresh-s. With
    // the auxiliary endpoint in use both connects go to aux-s:443, because the resolve changes
    // only the streamer host.
    const Case cases[] = {
        {"same streamer", false, false, nullptr, {"s connect s streamer-s:4000"}},
        {"auxiliary endpoint preferred", true, true, nullptr, {"s connect s aux-s:443"}},
        {"auxiliary preferred but absent", true, false, nullptr, {"s connect s streamer-s:4000"}},
        {"auxiliary present, not preferred", false, true, nullptr, {"s connect s streamer-s:4000"}},
        {"logic failure",
         false,
         false,
         throwsLogic(1001),
         {"s connect s streamer-s:4000", "resolve reconnect", "s connect s fresh-s:4000"}},
        {"media links failed",
         true,
         true,
         throwsPlugin(2005),
         {"s connect s aux-s:443", "resolve reconnect", "s connect s aux-s:443"}},
        {"other failure",
         false,
         false,
         throwsRuntime(),
         {"s connect s streamer-s:4000", "resolve reconnect", "s connect s fresh-s:4000"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        manager->setUseAuxEndpoint(c.useAuxEndpoint);
        std::shared_ptr<FakeScopeConnection> connection = add("s", "s", c.hasAuxEndpoint);
        // A null function must not be queued: running it would throw std::bad_function_call and
        // count as a connect failure.
        if (c.firstTryFailure)
            connection->connectFailures.push_back(c.firstTryFailure);
        manager->onConnectionLost("s", 2006, "Streamer dropped the connection");
        // Drops the connectionLost entry, so the comparison below sees only what the reconnection
        // tracks.
        tracking.events.clear();

        // 14500 ms is the longest delay that a loss with this code can get, so the attempt is
        // certain to have run.
        scheduler->advance(14500);
        EXPECT_EQ(takeJournal(), c.calls);
        EXPECT_EQ(lastEvent(), "reconnected s");
        // Trying the old streamer, resolving and trying the fresh one together count as a single
        // attempt.
        EXPECT_EQ(tracking.events, (Strings{"reconnected attempts=1"}));
        EXPECT_TRUE(scheduler->pendingDelays().empty());
        // The request would throw if the scope were still in its reconnection phase.
        manager->publish("s", "audio", {});
        EXPECT_EQ(takeJournal(), (Strings{"s publish audio"}));
        // Ends the scope so that the next case starts without it; the disconnect line this leaves
        // in the journal is then thrown away.
        manager->disconnect("s");
        takeJournal();
    }
}

TEST_F(ScopeConnectionsManagerTest, SignatureRejectedOnReconnectionEndsTheScope)
{
    // Chooses where code 2003 is thrown: by the resolver, or by the second connect, the one made
    // after a successful resolve.
    struct Case {
        const char *name;
        bool resolverRejects;
        Strings calls;
    };
    const Case cases[] = {
        {"by the resolver", true, {"s connect s streamer-s:4000", "resolve reconnect"}},
        {"at the fresh streamer",
         false,
         {"s connect s streamer-s:4000", "resolve reconnect", "s connect s fresh-s:4000"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<FakeScopeConnection> connection = add("s");
        // Makes the first connect fail with a different code, so that the attempt goes on to the
        // resolver.
        connection->connectFailures.push_back(throwsLogic(1001));
        if (c.resolverRejects)
            resolvers["s"]->resolveFailures.push_back(throwsLogic(2003));
        else
            connection->connectFailures.push_back(throwsLogic(2003));
        manager->onConnectionLost("s", 2006, "Streamer dropped the connection");

        scheduler->advance(14500);
        EXPECT_EQ(takeJournal(), c.calls);
        // The application gets the manager's own text for code 2003, not the "logic failure" of
        // the thrown exception. This is a second loss event, after the one that announced a retry.
        EXPECT_EQ(lastEvent(), "lost s final 2003 RaZ rejected the signature. It is most likely expired");
        EXPECT_FALSE(manager->hasScope("s"));
        // No further attempt is scheduled, unlike after the other failures; the scope is already
        // gone, so the next case can register it afresh.
        EXPECT_TRUE(scheduler->pendingDelays().empty());
    }
}

// The streamer itself refuses an expired signature with a communication error 2003: once a
// fresh resolve meets the same refusal, the scope is given up like a resolver rejection.
TEST_F(ScopeConnectionsManagerTest, StreamerRejectingTheSignatureAfterAFreshResolveEndsTheScope)
{
    const auto rejected = []() { throw comm::CommunicationException("Failed to authenticate. Expired", 2003); };
    std::shared_ptr<FakeScopeConnection> connection = add("s");
    // Queued twice: the refusal by the old streamer only leads to a fresh resolve, and it is the
    // second one, at fresh-s, that ends the scope.
    connection->connectFailures.push_back(rejected);
    connection->connectFailures.push_back(rejected);
    manager->onConnectionLost("s", 2006, "Streamer dropped the connection");

    scheduler->advance(14500);
    EXPECT_EQ(takeJournal(), (Strings{"s connect s streamer-s:4000", "resolve reconnect", "s connect s fresh-s:4000"}));
    EXPECT_EQ(lastEvent(), "lost s final 2003 RaZ rejected the signature. It is most likely expired");
    EXPECT_FALSE(manager->hasScope("s"));
    EXPECT_TRUE(scheduler->pendingDelays().empty());
}

TEST_F(ScopeConnectionsManagerTest, OtherReconnectionFailuresAreRetriedWithoutLimit)
{
    // A multiple of three, so each of the three kinds of failure below occurs ten times.
    constexpr int kFailedAttempts = 30;
    std::shared_ptr<FakeScopeConnection> connection = add("s");
    std::shared_ptr<FakeResolver> resolver = resolvers["s"];
    tlv::test::LogCapture log;
    manager->onConnectionLost("s", 2006, "Streamer dropped the connection");

    for (int attempt = 1; attempt <= kFailedAttempts; ++attempt) {
        SCOPED_TRACE(attempt);
        // The first connect fails in each round, which takes the attempt on to the resolver and
        // the second stage.
        connection->connectFailures.push_back(throwsRuntime());
        // Varies how the second stage fails: the resolver with a logic error, the fresh connect
        // with a plugin error, or the resolver with a runtime error. None of them may end the
        // scope.
        switch (attempt % 3) {
        case 0:
            resolver->resolveFailures.push_back(throwsLogic(2001));
            break;
        case 1:
            connection->connectFailures.push_back(throwsPlugin(2005));
            break;
        default:
            resolver->resolveFailures.push_back(throwsRuntime());
        }
        // Used for the delay after this round's failure, so it is set before the attempt runs. For
        // attempt 5 it is 685: 10000 + 3425 = 13425, rounded down to 13000.
        nextRandom = static_cast<std::uint32_t>(attempt * 137);
        // Advances by exactly the pending delay, so one attempt runs per round; the next is at
        // least 10 s away.
        scheduler->advance(scheduler->pendingDelays().at(0));
        const std::vector<std::uint64_t> delays = scheduler->pendingDelays();
        // Fatal, because the next line reads the first element.
        ASSERT_EQ(delays.size(), 1u);
        EXPECT_EQ(delays[0], (10000 + (attempt * 137 % 1000) * 5) / 500 * 500);
        EXPECT_EQ(failureOf([&]() { manager->stopMeasuringStatistics("s"); }),
                  (Failure{1001, reconnectionPhase("s")}));
    }
    EXPECT_TRUE(log.contains(logging::WARN, "Reconnect attempt failed: (2001; logic failure)"));
    EXPECT_TRUE(log.contains(logging::ERROR, "Unhandled exception: socket trouble"));
    // Only the original loss was reported; the thirty failed attempts stay invisible to the
    // application.
    EXPECT_EQ(dispatcher->count("lost "), 1);

    // The scripted failures are used up by now, so this attempt succeeds as number 31, after the
    // 30 failed ones.
    scheduler->advance(14500);
    EXPECT_EQ(lastEvent(), "reconnected s");
    EXPECT_EQ(tracking.events.back(), "reconnected attempts=31");
    manager->stopMeasuringStatistics("s");

    // The count starts again at the next loss.
    manager->onConnectionLost("s", 2006, "Streamer dropped the connection");
    scheduler->advance(14500);
    EXPECT_EQ(tracking.events.back(), "reconnected attempts=1");
}

TEST_F(ScopeConnectionsManagerTest, PropertiesAreSetAgainInKeyOrderAfterReconnecting)
{
    add("s");
    // Set in a different order from the one expected after the reconnection, and audio.gain is set
    // twice, so that only its last value, 4, may be replayed.
    manager->setScopeProperty("s", "video.quality", "low");
    manager->setScopeProperty("s", "audio.gain", "3");
    manager->setScopeProperty("s", "video.fps", "15");
    manager->setScopeProperty("s", "audio.gain", "4");
    // Refused by the connection or by the key's form: not kept.
    EXPECT_EQ(failureOf([&]() { manager->setScopeProperty("s", "bad.key", "1"); }).code, 1002);
    EXPECT_EQ(failureOf([&]() { manager->setScopeProperty("s", "video..fps", "1"); }).text, "Empty section in key");
    takeJournal();

    manager->onConnectionLost("s", 6010, "Reconnect now");
    // Code 6010 waits 500 ms at most, so this is enough for the attempt to run.
    scheduler->advance(500);
    // The properties follow the connect, one line per key in key order, and the refused keys are
    // absent.
    EXPECT_EQ(takeJournal(), (Strings{"s connect s streamer-s:4000", "s set audio/gain=4", "s set video/fps=15",
                                      "s set video/quality=low"}));
    EXPECT_EQ(lastEvent(), "reconnected s");
}

TEST_F(ScopeConnectionsManagerTest, DeferredDisconnectIsReplacedByASecondRequest)
{
    add("s");
    Strings completions;
    // Due at 1000 ms. The second request is made at 500 ms and so is due at 2500 ms; advancing by
    // 1999 ends at 2499, past the first deadline and one short of the second.
    manager->deferredDisconnect("s", 1000, [&]() { completions.push_back("first"); });
    scheduler->advance(500);
    manager->deferredDisconnect("s", 2000, [&]() { completions.push_back("second"); });
    scheduler->advance(1999);
    // Fully usable until then.
    manager->sendMessage("s", "still here", std::nullopt);
    EXPECT_EQ(takeJournal(), (Strings{"s message still here to all"}));

    // Reaches 2500 ms, the exact moment at which the replacing request is due.
    scheduler->advance(1);
    EXPECT_EQ(takeJournal(), (Strings{"s disconnect"}));
    // The completion of the replaced request is dropped, neither run early nor together with the
    // second one.
    EXPECT_EQ(completions, (Strings{"second"}));
    EXPECT_FALSE(manager->hasScope("s"));
    scheduler->advance(10000);
    EXPECT_TRUE(takeJournal().empty());
    EXPECT_EQ(completions, (Strings{"second"}));
}

TEST_F(ScopeConnectionsManagerTest, CancelledDeferredDisconnectNeverRuns)
{
    add("s");
    bool completed = false;
    manager->deferredDisconnect("s", 1000, [&]() { completed = true; });
    manager->cancelDeferredDisconnect("s");
    scheduler->advance(5000);
    EXPECT_TRUE(takeJournal().empty());
    EXPECT_FALSE(completed);
    EXPECT_TRUE(manager->hasScope("s"));

    // Cancelling uses the request up, so a second cancel is refused just like one for a scope that
    // had no request at all.
    EXPECT_EQ(failureOf([&]() { manager->cancelDeferredDisconnect("s"); }),
              (Failure{1001, "Deferred disconnect is not registered for scope s"}));
    EXPECT_EQ(failureOf([&]() { manager->cancelDeferredDisconnect("never"); }),
              (Failure{1001, "Deferred disconnect is not registered for scope never"}));
}

TEST_F(ScopeConnectionsManagerTest, DeferredDisconnectOfAScopeAlreadyGoneFailsWithoutCompleting)
{
    add("s");
    bool completed = false;
    manager->deferredDisconnect("s", 1000, [&]() { completed = true; });
    // An immediate disconnect does not withdraw the deferred one: its timer still runs and then
    // finds no scope to end.
    manager->disconnect("s");
    EXPECT_EQ(takeJournal(), (Strings{"s disconnect"}));

    // The scheduler's thread gets the error, as the task processor's error handler would.
    EXPECT_EQ(failureOf([&]() { scheduler->advance(1000); }),
              (Failure{1001, "Scope with given id 's' doesn't exist. Existing scopes: "}));
    // The completion runs only when the deferred disconnect succeeds, not when it throws.
    EXPECT_FALSE(completed);
    EXPECT_TRUE(takeJournal().empty());
    // The request is used up.
    EXPECT_EQ(failureOf([&]() { manager->cancelDeferredDisconnect("s"); }).code, 1001);
}

TEST_F(ScopeConnectionsManagerTest, RegisteringAgainDisconnectsTheLiveConnectionItReplaces)
{
    // Both fakes serve scope "s"; their different names show in the journal which of them was
    // asked.
    add("s", "old");
    add("s", "new");
    EXPECT_EQ(takeJournal(), (Strings{"old disconnect"}));
    manager->publish("s", "video", {});
    EXPECT_EQ(takeJournal(), (Strings{"new publish video"}));

    // A row being reconnected has nothing to disconnect, and its pending attempt goes with it.
    manager->onConnectionLost("s", 2006, "Streamer dropped the connection");
    add("s", "newest");
    // Past the longest delay: an attempt left over from the replaced entry would put a connect
    // line in the journal.
    scheduler->advance(60000);
    EXPECT_TRUE(takeJournal().empty());
    manager->publish("s", "video", {});
    EXPECT_EQ(takeJournal(), (Strings{"newest publish video"}));
}

TEST_F(ScopeConnectionsManagerTest, DisconnectAllEndsEveryScope)
{
    add("a");
    add("b");
    manager->onConnectionLost("b", 2006, "Streamer dropped the connection");
    manager->disconnectAll();
    // Here the scope that is waiting to reconnect gets a disconnect call as well, whereas
    // disconnect() for a single waiting scope makes none.
    EXPECT_EQ(takeJournal(), (Strings{"a disconnect", "b disconnect"}));
    EXPECT_FALSE(manager->hasScope("a"));
    EXPECT_FALSE(manager->hasScope("b"));
    scheduler->advance(60000);
    EXPECT_TRUE(takeJournal().empty());
}

TEST_F(ScopeConnectionsManagerTest, ConnectionEventsReachTheApplication)
{
    add("s");
    UserEvent user;
    user.userId = 7;
    media::MediaStats stats;
    stats.ssrc = 99;
    media::ScopeSpeechInfo speech;
    speech.activity = {{-1, 3}, {7, 10}};

    // Type changes and messages wait for the work already queued.
    manager->onMediaConnTypeChanged("s", "video", "MEDIA_TRANSPORT_TYPE_UDP_P2P");
    manager->onMessage("s", 7, "hi");
    manager->onMediaStreamFailure("s", MEDIA_TYPE_AUDIO, 2005, "Media failed");
    manager->onMediaIssue("s", MEDIA_TYPE_VIDEO, true, QualityIssueType::MediaConnection,
                          "Problem in media connection", std::nullopt);
    manager->onUserEvent("s", user);
    manager->onVideoStreamEvent("s", user);
    manager->onAudioStreamEvent("s", user);
    manager->onScreenStreamEvent("s", user);
    manager->onMediaStats("s", stats);
    manager->onSpeechActivity("s", speech);
    // Runs the work queued with no delay. The type change and the message were reported first but
    // reach the dispatcher only now, so they come last in the expected list.
    scheduler->advance(0);

    // Audio, video and screen events arrive through separate methods and must come out as one kind
    // of event with the matching media type.
    EXPECT_EQ(dispatcher->events(),
              (Strings{"failure s audio 2005 Media failed", "issue s video on 1 Problem in media connection none",
                       "user s 7", "stream s video 7", "stream s audio 7", "stream s screen 7", "stats s 99",
                       "speech s 2", "type s video MEDIA_TRANSPORT_TYPE_UDP_P2P", "message s 7 hi"}));

    tlv::test::LogCapture log;
    // The check for the scope shows its result when the queued work runs: an error is logged and
    // nothing is dispatched, so the count stays at the one event from before.
    manager->onMediaConnTypeChanged("gone", "audio", "MEDIA_TRANSPORT_TYPE_UDP_RELAY");
    scheduler->advance(0);
    EXPECT_TRUE(log.contains(logging::ERROR, "Got media connection type change, but scope with given id is unknown"));
    EXPECT_EQ(dispatcher->count("type "), 1);
}

TEST_F(ScopeConnectionsManagerTest, TimersDoNothingOnceTheManagerIsGone)
{
    add("a");
    add("b");
    bool completed = false;
    // Leaves three kinds of work pending: a reconnection attempt, a deferred disconnect and a
    // queued message.
    manager->onConnectionLost("a", 6010, "Reconnect now");
    manager->deferredDisconnect("b", 100, [&]() { completed = true; });
    manager->onMessage("b", 1, "late");
    // Drops the fixture's reference while the scheduler still holds the work. Anything pending
    // must neither keep the manager alive nor act on its behalf afterwards.
    manager.reset();

    scheduler->advance(60000);
    // Covers the whole time since the scopes were added, so destroying the manager makes no
    // disconnect calls either.
    EXPECT_TRUE(takeJournal().empty());
    EXPECT_FALSE(completed);
    EXPECT_EQ(dispatcher->count("message "), 0);
}

}  // namespace
}  // namespace tlv::logic::test
