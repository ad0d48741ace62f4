/*
 * Checks the connection used for the network test and the factory that makes it. The fixture
 * creates the test connection through the factory and installs it as the one the inherited helpers
 * act on. Tests connect first and then compare the journal of media calls with what should have
 * reached the controller or the test channel. The last test puts a standard connection from the
 * same factory in its place.
 */
#include "tests/tlv_sdk/logic/scope/ScopeFixture.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include "tlv_sdk/src/client/core/logic/scope/NetQTestConn.h"
#include "tlv_sdk/src/client/core/logic/scope/ScopeConnectionFactory.h"
#include "tlv_sdk/src/client/core/logic/scope/StdScopeConnection.h"

namespace tlv::logic::test {
namespace {

using Strings = std::vector<std::string>;

class NetQTestConnTest : public ScopeFixture {
protected:
    NetQTestConnTest()
    {
        // An empty scope id is what leads the connection to create a test channel while
        // connecting.
        description.scopeId.clear();
        connection = test;
    }

    // Must stay above `test`, whose initialiser calls the factory.
    std::shared_ptr<ScopeConnectionFactory> factory = createScopeConnectionFactory(parts());
    std::shared_ptr<NetQTestConn> test = factory->createTestConnection(controller, processor);
};

TEST_F(NetQTestConnTest, RunsTheTestOnAChannelOverTheVideoLink)
{
    tlv::test::LogCapture log;
    ASSERT_EQ(connect(), "");
    EXPECT_TRUE(log.contains(logging::NOTE, "Creating test channel, because empty scopeId specified"));
    EXPECT_EQ(mediaCalls(), (Strings{"controller.createTestChannel 0"}));
    // The test channel runs over the second transport made, the video link. at() throws if there
    // is no such transport.
    EXPECT_EQ(controller->videoTransport, transports.made.at(1));
    // Streamer events have nowhere to go.
    EXPECT_EQ(communicator->listener, nullptr);

    // Starts at -1 so that a callback that never ran would show up in the check below.
    int score = -1;
    EXPECT_EQ(onScope([&]() { test->runTest([&](int result, int, const std::string &) { score = result; }); }), "");
    EXPECT_EQ(journal->count("test.startTest 256"), 1);
    EXPECT_EQ(score, 4);
}

TEST_F(NetQTestConnTest, MediaOperationsDoNothingAndPropertiesAreRefused)
{
    ASSERT_EQ(connect(), "");
    // Clearing what connecting recorded means the empty journal below proves that none of these
    // operations reached a media channel.
    journal->clear();
    EXPECT_EQ(onScope([this]() {
                  test->publishAudio();
                  test->publishVideo();
                  test->publish("screen", {});
                  test->unpublish("nothing");
                  test->unpublishAudio();
                  test->unpublishVideo();
                  test->reconfigureVideo(std::make_shared<media::VideoStreamSettings>());
                  test->audioCaptureDeviceChanged();
                  test->audioOutputDeviceChanged();
                  test->enableAudio();
                  test->disableAudio();
              }),
              "");
    EXPECT_TRUE(journal->calls().empty());
    EXPECT_TRUE(communicator->mediaStates.empty());
    EXPECT_EQ(test->getAudioChannel(), nullptr);
    EXPECT_EQ(test->getVideoChannel(), nullptr);
    const std::string refused = "1002 Current class instance is not configured to work with passed parameter type";
    // Unlike the media operations above, property access is not ignored but fails, with the same
    // code and text for writing and reading.
    EXPECT_EQ(onScope([this]() { test->setCustomValue({"video", "fps"}, "5"); }), refused);
    EXPECT_EQ(onScope([this]() { test->getCustomValue({"video", "fps"}); }), refused);
}

TEST_F(NetQTestConnTest, WithoutTheMediaControllerItConnectsButRefusesTheTest)
{
    // Drops the controller before connecting. The connection does not keep it alive, so connecting
    // succeeds with a warning and only the test run is refused.
    controller.reset();
    tlv::test::LogCapture log;
    ASSERT_EQ(connect(), "");
    EXPECT_TRUE(log.contains(logging::WARN, "MediaController already destroyed"));
    EXPECT_EQ(onScope([this]() { test->runTest([](int, int, const std::string &) {}); }),
              "1006 Cannot run the network test as there is no test channel");
}

TEST_F(NetQTestConnTest, FactoryMakesStandardConnectionsOnTheGivenProcessor)
{
    auto regular = std::dynamic_pointer_cast<StdScopeConnection>(factory->createScopeConnection(controller, processor));
    ASSERT_NE(regular, nullptr);
    // From here connect() acts on the standard connection. It gets a scope id, so audio and video
    // channels are created instead of the test channel.
    connection = regular;
    description.scopeId = "scope-7";
    description.autopublishVideo = true;
    ASSERT_EQ(connect(), "");
    EXPECT_EQ(mediaCalls(), (Strings{"controller.createAudioChannel 0", "controller.createVideoChannel 0 0 0 with audio",
                                     "audio.startPlayout", "video.startCamera"}));
    // Its work runs on that processor: a media failure report arrives there.
    regular->setEventsListener(listener);
    // The failure is reported through the processor and so may arrive after this call returns,
    // which is why the next line waits.
    controller->video->failMedia(MEDIA_TYPE_VIDEO, 4001);
    EXPECT_TRUE(listener->waitFor("failure scope-7 video 4001 Media failed"));
}

}  // namespace
}  // namespace tlv::logic::test
