/*
 * Checks how events pushed by the streamer turn into calls on the media channels and reports to
 * the listener. push() delivers an event on the scope's processor and returns the error as text,
 * empty when nothing was thrown; joins() and changes() wrap it for user events. The media doubles
 * and the listener write to one shared journal, so comparing it fixes the order of media work and
 * reports together. Tests empty the journal after their set-up steps, so that only the effects of
 * the event in question remain.
 */
#include "tests/tlv_sdk/logic/scope/ScopeFixture.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include "tlv_sdk/src/client/core/logic/scope/ScopeEventsProcessor.h"
#include "tlv_sdk/src/client/core/logic/scope/StdScopeConnection.h"

namespace tlv::logic::test {
namespace {

using Strings = std::vector<std::string>;

// A remote user with SSRCs 10 (audio), 11 and 12 (camera), 13 (screen).
UserEvent user7(bool connected, bool audio, bool video, bool screen = false)
{
    UserEvent user;
    user.userId = 7;
    user.ssrcs = {10, 11, 12, 13};
    user.isConnected = connected;
    user.audioPublished = audio;
    user.videoPublished = video;
    user.screenPublished = screen;
    return user;
}

class ScopeEventsProcessorTest : public ScopeFixture {
protected:
    ScopeEventsProcessorTest()
    {
        connection = scope;
        scope->setEventsListener(listener);
    }

    // What the streamer pushes reaches the processor the communicator was given.
    std::string push(std::function<void(comm::StreamerEventListener &)> event)
    {
        // Dereferences the communicator and its listener, so a test has to attempt a connect
        // before it pushes anything.
        return onScope([&]() { event(*communicator->listener); });
    }
    // Serves for leaving as well: the same event with isConnected false is handled as a leave.
    std::string joins(const UserEvent &user)
    {
        return push([&](comm::StreamerEventListener &p) { p.onUserConnectionChanged(user); });
    }
    std::string changes(const UserEvent &user)
    {
        return push([&](comm::StreamerEventListener &p) { p.onUserMediaChanged(user); });
    }

    std::shared_ptr<StdScopeConnection> scope = std::make_shared<StdScopeConnection>(processor, parts(), controller);
};

TEST_F(ScopeEventsProcessorTest, JoinWithNothingPublishedOnlyTellsTheListener)
{
    connectAndForget();
    EXPECT_EQ(joins(user7(true, false, false)), "");
    // The receiver is added although the user publishes nothing, and before the listener hears of
    // the join. The empty video= and screen= mean that no sinks exist yet.
    EXPECT_EQ(journal->calls(), (Strings{"video.addReceiver 7", "user scope-7 joined 7 a=0 v=0 s=0 video= screen="}));
    EXPECT_EQ(scope->remoteUserIds(), (std::vector<std::int64_t>{7}));
}

// Ignores the sizes; the test only checks that this very object reaches the sink.
class ResizeListener : public render::FrameResizeEventListener {
public:
    void onFrameSizeChanged(int, int, const std::string &) override {}
};

TEST_F(ScopeEventsProcessorTest, JoinAttachesAudioThenCameraAndForwardsTheSinkId)
{
    auto resizes = std::make_shared<ResizeListener>();
    // Set before connecting, and expected on a sink that is created only when the user joins.
    scope->setFrameResizeListener(resizes);
    connectAndForget();
    UserEvent user = user7(true, true, true);
    user.streamerFlag = true;
    EXPECT_EQ(joins(user), "");
    // SSRC 10 goes to audio, 11 and 12 together to the camera. The sink is made before the camera
    // is attached, and the listener comes last, so the id it receives belongs to a sink already in
    // use.
    EXPECT_EQ(journal->calls(),
              (Strings{"video.addReceiver 7 flag", "audio.addParticipant 10 user=7 playing", "controller.createVideoSink sink-1",
                       "video.addParticipant 11 12 user=7 sink-1 flag",
                       "user scope-7 joined 7 a=1 v=1 s=0 video=sink-1 screen="}));
    EXPECT_EQ(controller->lastSink->resizeListener.lock(), resizes);
}

TEST_F(ScopeEventsProcessorTest, WithoutASinkTheCameraIsNotAttached)
{
    connectAndForget();
    controller->sinksAvailable = false;
    tlv::test::LogCapture log;
    EXPECT_EQ(joins(user7(true, false, true)), "");
    // v=1 tells what the user publishes, not what was attached; the empty video= shows that there
    // is no sink. The join itself still succeeds.
    EXPECT_EQ(journal->calls(), (Strings{"video.addReceiver 7", "controller.createVideoSink none",
                                         "user scope-7 joined 7 a=0 v=1 s=0 video= screen="}));
    EXPECT_TRUE(log.contains(logging::ERROR, "Unable to create a video sink"));
}

TEST_F(ScopeEventsProcessorTest, MediaChangesAreAppliedAndReportedAudioFirst)
{
    connectAndForget();
    ASSERT_EQ(joins(user7(true, true, false)), "");
    journal->clear();
    // isConnected is false here, yet the user is not treated as leaving, because media changes
    // take no notice of it.
    EXPECT_EQ(changes(user7(false, false, true, true)), "");
    // Each kind of media is applied and then reported before the next one starts. The flags
    // already show the final state in the first report, while the sink ids fill in step by step:
    // none, then sink-1, then sink-1 and sink-2.
    EXPECT_EQ(journal->calls(),
              (Strings{"audio.removeParticipant 10", "audio-stream scope-7 7 a=0 v=1 s=1 video= screen=",
                       "controller.createVideoSink sink-1", "video.addParticipant 11 12 user=7 sink-1",
                       "video-stream scope-7 7 a=0 v=1 s=1 video=sink-1 screen=",
                       "controller.createVideoSink sink-2", "video.addScreenParticipant 13 user=7 sink-2",
                       "screen-stream scope-7 7 a=0 v=1 s=1 video=sink-1 screen=sink-2"}));

    journal->clear();
    // The same media flags again, with only isConnected different, so there is nothing to apply or
    // report.
    EXPECT_EQ(changes(user7(true, false, true, true)), "");
    EXPECT_TRUE(journal->calls().empty());
}

TEST_F(ScopeEventsProcessorTest, LeaveDetachesEverythingInOrder)
{
    connectAndForget();
    ASSERT_EQ(joins(user7(true, true, true, true)), "");
    journal->clear();
    tlv::test::LogCapture log;
    // The streamer's leave carries no media flags; what was attached is detached.
    EXPECT_EQ(joins(user7(false, false, false)), "");
    // Audio, camera and screen are detached before the receiver they belong to is removed, and the
    // listener is told last.
    EXPECT_EQ(journal->calls(),
              (Strings{"audio.removeParticipant 10", "video.removeParticipant 11 12", "video.removeScreenParticipant 13",
                       "video.removeReceiver 7", "user scope-7 left 7 a=0 v=0 s=0 video= screen="}));
    EXPECT_TRUE(scope->remoteUserIds().empty());
    // Both sinks were found and released.
    EXPECT_EQ(log.count(logging::WARN, ""), 0) << log.text();
}

TEST_F(ScopeEventsProcessorTest, EventsForAnUnknownUserAreLoggedAndIgnored)
{
    connectAndForget();
    tlv::test::LogCapture log;
    EXPECT_EQ(joins(user7(false, false, false)), "");
    EXPECT_EQ(changes(user7(true, true, true)), "");
    EXPECT_TRUE(journal->calls().empty());
    // One warning for the leave and one for the media change. Neither event adds the user or
    // disturbs the connection.
    EXPECT_EQ(log.count(logging::WARN, "Ignoring a streaming event for user 7, who is not connected to this scope"), 2);
    EXPECT_TRUE(scope->isConnected());
    EXPECT_TRUE(scope->remoteUserIds().empty());
}

TEST_F(ScopeEventsProcessorTest, SecondJoinDetachesWhatTheFirstAttached)
{
    connectAndForget();
    ASSERT_EQ(joins(user7(true, true, true)), "");
    journal->clear();
    UserEvent again = user7(true, true, false);
    // New SSRCs make the two joins distinguishable: the clean-up has to name 10, 11 and 12, and
    // the new attachment 20.
    again.ssrcs = {20, 21, 22, 23};
    EXPECT_EQ(joins(again), "");
    // The first join is undone completely, receiver included, before the second is applied. The
    // listener gets another join but no leave in between.
    EXPECT_EQ(journal->calls(),
              (Strings{"audio.removeParticipant 10", "video.removeParticipant 11 12", "video.removeReceiver 7",
                       "video.addReceiver 7", "audio.addParticipant 20 user=7 playing",
                       "user scope-7 joined 7 a=1 v=0 s=0 video= screen="}));
    // The second join's state holds: its leave detaches its own audio only.
    journal->clear();
    EXPECT_EQ(joins(user7(false, false, false)), "");
    EXPECT_EQ(mediaCalls(), (Strings{"audio.removeParticipant 20", "video.removeReceiver 7"}));
}

TEST_F(ScopeEventsProcessorTest, JoinBeforeConnectingIsDropped)
{
    // The communicator exists once connecting started; here the connect failed.
    transports.prepare = nullptr;
    description.connectionTimeout = 50;
    ASSERT_EQ(connect(), "2005 Failed to connect media links");
    journal->clear();
    tlv::test::LogCapture log;
    EXPECT_EQ(joins(user7(true, true, true)), "");
    EXPECT_TRUE(journal->calls().empty());
    EXPECT_TRUE(log.contains(logging::ERROR, "Trying to add user when client is not connected!"));
}

TEST_F(ScopeEventsProcessorTest, PeerToPeerRequestsReachTheirLink)
{
    connectAndForget();
    tlv::test::LogCapture log;
    comm::MediaEndpointDescription peer;
    peer.endpoint = {boost::asio::ip::make_address("::1"), 5000};
    // Links 1 and 0 each receive the peer once. Link 2 matches neither transport; its request
    // raises no error and is still logged, which makes three notes for two deliveries.
    for (const int link : {1, 0, 2})
        EXPECT_EQ(push([&](comm::StreamerEventListener &p) { p.onEnableP2P(peer, link); }), "");
    ASSERT_EQ(transports.made.size(), 2u);
    EXPECT_EQ(transports.made[0]->p2pPeers, (std::vector<boost::asio::ip::udp::endpoint>{peer.endpoint}));
    EXPECT_EQ(transports.made[1]->p2pPeers, (std::vector<boost::asio::ip::udp::endpoint>{peer.endpoint}));
    EXPECT_EQ(log.count(logging::NOTE, "Got request to enable P2P mode against endpoint [::1]:5000. Requesting media "
                                       "transports to do so."),
              3);

    EXPECT_EQ(push([](comm::StreamerEventListener &p) { p.onDisableP2P(); }), "");
    EXPECT_EQ(transports.made[0]->p2pStops, 1);
    EXPECT_EQ(transports.made[1]->p2pStops, 1);
    EXPECT_TRUE(log.contains(logging::NOTE, "Got request to disable P2P mode. Requesting media transports to do so."));
}

TEST_F(ScopeEventsProcessorTest, MediaEventsGoToTheChannelOfTheirType)
{
    connectAndForget();
    for (const MediaType type : {MEDIA_TYPE_VIDEO, MEDIA_TYPE_AUDIO, MEDIA_TYPE_SCREEN}) {
        comm::MediaEventInfo event;
        event.mediaType = type;
        // Adding the media type gives the events different type numbers, so the journal shows
        // which event reached which channel.
        event.type = comm::MEDIA_EVENT_SET_VIDEO_BITRATE + type;
        EXPECT_EQ(push([&](comm::StreamerEventListener &p) { p.onMediaEvent(event); }), "");
    }
    // The screen event leaves no entry, as only the audio and video channels receive media events.
    EXPECT_EQ(journal->calls(), (Strings{"video.onMediaEvent type=1", "audio.onMediaEvent type=0"}));
}

TEST_F(ScopeEventsProcessorTest, MessagesAndRemoteFailuresReachTheListener)
{
    connectAndForget();
    EXPECT_EQ(push([](comm::StreamerEventListener &p) { p.onMessage(7, "hi"); }), "");
    EXPECT_EQ(push([](comm::StreamerEventListener &p) { p.onRemoteMediaFailure({7, true, 1}); }), "");
    // A remote user's uplink failure is reported as an issue, not as a failure of this scope's own
    // link.
    EXPECT_EQ(journal->calls(),
              (Strings{"message scope-7 7 hi", "issue scope-7 video on 1 Remote user media uplink failure user=7"}));
}

TEST_F(ScopeEventsProcessorTest, EventsAfterTheConnectionIsGoneAreRefused)
{
    // Created directly so that the test can hold on to it while the connection goes away.
    auto processorOfGone = scope->createEventsProcessor();
    connection.reset();
    // `connection` and `scope` share one object, so both references must go before it is
    // destroyed. The events processor does not keep it alive and answers with an error instead of
    // using it.
    scope.reset();
    EXPECT_EQ(onScope([&]() { processorOfGone->onMessage(7, "hi"); }), "1006 Cannot process event");
}

}  // namespace
}  // namespace tlv::logic::test
