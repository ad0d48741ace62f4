// Opening an instance (with and without configuration), failing to, and releasing it.
#include <condition_variable>
#include <cstring>
#include <future>

#include "tests/tlv_sdk/native_api/CApiFixture.h"

namespace tlv::test {
namespace {

// What the init callback reported, and on which thread. A platform left in here is released by
// TearDown().
struct InitOutcome {
    CallJournal journal;
    TLVPlatformHandle platform = nullptr;
    std::thread::id thread;
};

void recordInit(void* opaque, const TLVError* error, TLVPlatformHandle platform) {
    auto& outcome = *static_cast<InitOutcome*>(opaque);
    outcome.platform = platform;
    outcome.thread = std::this_thread::get_id();
    // The message sits between two spaces, so a success, whose message is empty, reads "init 0
    // platform" with a double space.
    outcome.journal.add("init " + std::to_string(error->code) + " " + textOf(error->message) +
                        (platform == nullptr ? " no platform" : " platform"));
}

// Does not build on CApiTest, because here opening the platform is the thing under test and each
// test does it with its own options.
class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        plugin.reset();
        std::memset(&options, 0, sizeof options);
    }
    void TearDown() override {
        // Null when no instance was handed out or when the test has released it itself.
        if (outcome.platform != nullptr) {
            EXPECT_EQ(tlv_release_platform(outcome.platform), 0);
        }
    }

    FakePlugin& plugin = FakePlugin::instance();
    TLVInitOptions options;
    InitOutcome outcome;
};

TEST_F(LifecycleTest, WithoutOptionsTheInstanceIsHandedOutInsideTheCall) {
    options.configUrl = tlvText("https://ignored");
    options.configUrl.length = 0;  // text without a length counts as empty
    tlv_init_platform(&recordInit, &options, &outcome);
    // Read without waiting: the callback must already have run when tlv_init_platform() returns.
    // The thread check below confirms that it ran on the caller's thread.
    EXPECT_EQ(outcome.journal.calls(), std::vector<std::string>{"init 0  platform"});
    EXPECT_EQ(outcome.thread, std::this_thread::get_id());
    EXPECT_EQ(plugin.journal().calls(), std::vector<std::string>{"create 3.0.2.10"});
}

TEST_F(LifecycleTest, AResolverOptionIsSetBeforeTheInstanceIsHandedOut) {
    options.streamerEndpointResolver = tlvText("https://a/resolve|https://b/resolve");
    tlv_init_platform(&recordInit, &options, &outcome);
    EXPECT_EQ(outcome.journal.calls(), std::vector<std::string>{"init 0  platform"});
    // The fake is never told to answer this request, yet the instance was handed out, so opening
    // sends the property without waiting for the reply.
    EXPECT_EQ(plugin.requests(), std::vector<std::string>{
                                     R"({"id":"0","methodName":"setProperty","params":)"
                                     R"(["global.service.streamer.endpointResolver",)"
                                     R"("https://a/resolve|https://b/resolve"]})" "\n"});
}

TEST_F(LifecycleTest, WithAConfigurationTheInstanceComesOnceItIsFetched) {
    options.configUrl = tlvText("https://config/app.json");
    options.streamerEndpointResolver = tlvText("https://unused");
    tlv_init_platform(&recordInit, &options, &outcome);
    // Nothing may be reported yet, since the fetch has not been answered.
    EXPECT_TRUE(outcome.journal.calls().empty());
    // The fetch is the only request, although a resolver was given too: with a configuration URL
    // that option is not sent at this point.
    EXPECT_EQ(plugin.requests(),
              std::vector<std::string>{R"({"id":"0","methodName":"fetchConfig","params":["https://config/app.json"]})"
                                       "\n"});

    plugin.respond(R"({"errorCode":0,"errorMessage":"","id":"0","result":null,"status":true})" "\n");
    ASSERT_TRUE(outcome.journal.waitFor("init"));
    EXPECT_EQ(outcome.journal.calls(), std::vector<std::string>{"init 0  platform"});
    // This time the callback is driven by the plug-in's reply, so it does not run on the thread
    // that called init.
    EXPECT_NE(outcome.thread, std::this_thread::get_id());
}

// The fetch's error comes with a working instance, which the caller still releases.
TEST_F(LifecycleTest, AFailedConfigurationFetchHandsOutAWorkingInstanceWithTheError) {
    options.configUrl = tlvText("https://config/missing.json");
    tlv_init_platform(&recordInit, &options, &outcome);
    ASSERT_TRUE(plugin.waitForRequests(1));
    plugin.respond(R"({"errorCode":1002,"errorMessage":"Failed to fetch config","id":"0","result":null,)"
                   R"("status":false})" "\n");
    ASSERT_TRUE(outcome.journal.waitFor("init"));
    EXPECT_EQ(outcome.journal.calls(), std::vector<std::string>{"init 1002 Failed to fetch config platform"});
    EXPECT_TRUE(plugin.serviceLive());
    // Shows that the instance still works: even without a callback the request goes out, with id 1
    // after the fetch's 0.
    tlv_get_version(nullptr, outcome.platform, nullptr);
    ASSERT_TRUE(plugin.waitForRequests(2));
    EXPECT_EQ(plugin.requests().back(), R"({"id":"1","methodName":"getVersion","params":null})" "\n");
}

TEST_F(LifecycleTest, AServiceThatCannotBeCreatedYieldsNoInstance) {
    plugin.setCreateCode(1008);
    tlv_init_platform(&recordInit, &options, &outcome);
    // Reported inside the call. The platform stays null, so TearDown() has nothing to release.
    EXPECT_EQ(outcome.journal.calls(), std::vector<std::string>{"init 1008 Error creating service no platform"});
}

// Lets a test hold a callback in the middle and see when it started and finished.
struct Blocker {
    CallJournal journal;
    std::promise<void> proceed;
};

void blockUntilTold(void* opaque, const TLVError*, const TLVString*) {
    auto& blocker = *static_cast<Blocker*>(opaque);
    blocker.journal.add("started");
    // Blocks the thread that delivers callbacks until the test fulfils the promise.
    blocker.proceed.get_future().wait();
    blocker.journal.add("finished");
}

// Releasing lets the running callback finish, answers no pending call and returns 0.
TEST_F(LifecycleTest, ReleaseWithPendingCallsWaitsForTheRunningCallbackAndAnswersNoOther) {
    tlv_init_platform(&recordInit, &options, &outcome);
    ASSERT_NE(outcome.platform, nullptr);
    Blocker blocker;
    Recorder recorder;
    // The three calls get the ids 0, 1 and 2 in this order. Only the first is answered before the
    // release, so the other two are still pending when it begins.
    tlv_get_version(&blockUntilTold, outcome.platform, &blocker);
    tlv_get_version(&Recorder::text, outcome.platform, &recorder);
    tlv_get_volume(&Recorder::integer, outcome.platform, &recorder);
    ASSERT_TRUE(plugin.waitForRequests(3));
    plugin.respond(R"({"id":"0","status":true,"result":"a"})");
    // The callback has to be running before the release starts, otherwise there would be nothing
    // for the release to wait for.
    ASSERT_TRUE(blocker.journal.waitFor("started"));

    // Runs on another thread because the release blocks until the callback returns, and it is this
    // thread that lets the callback go on. Releasing here directly would deadlock.
    auto released = std::async(std::launch::async, [&] {
        const int result = tlv_release_platform(outcome.platform);
        blocker.journal.add("released");
        return result;
    });
    // Proves that the release is under way while the callback is still held.
    ASSERT_TRUE(plugin.journal().waitFor("dispose"));
    plugin.respond(R"({"id":"1","status":true,"result":"b"})");  // a disposed service sends nothing
    blocker.proceed.set_value();
    EXPECT_EQ(released.get(), 0);
    // The instance is gone, so this keeps TearDown() from releasing it a second time.
    outcome.platform = nullptr;
    // "released" after "finished" shows that the release waited for the running callback.
    EXPECT_EQ(blocker.journal.calls(), (std::vector<std::string>{"started", "finished", "released"}));
    // Neither pending call was answered, not even with an error.
    EXPECT_TRUE(recorder.journal.calls().empty());
}

}  // namespace
}  // namespace tlv::test
