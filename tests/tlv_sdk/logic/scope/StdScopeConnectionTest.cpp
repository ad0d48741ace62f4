/*
 * Drives one StdScopeConnection through the fixture's fake transports, communicator, publisher and
 * media controller, and compares what each of them recorded with an exact list. A test first fills
 * in description, then connects, then makes its calls through onScope, which runs them on the task
 * processor and gives back an empty string or the error's code and message. Three records carry
 * the results: the media calls in the journal, the media states told to the streamer, and the
 * calls to the listener. A media state reads as audio, camera, screen, so "1 0 1" would mean
 * microphone and screen without camera. Clearing the journal leaves the media states in place, so
 * an expectation may hold entries from earlier steps of the same test.
 */
#include "tests/tlv_sdk/logic/scope/ScopeFixture.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include "tlv_sdk/src/client/core/logic/scope/StdScopeConnection.h"

#include <thread>

namespace tlv::logic::test {
namespace {

using Strings = std::vector<std::string>;

// The base fixture is built first, so its processor, parts and controller already exist when the
// connection below is made from them.
class StdScopeConnectionTest : public ScopeFixture {
protected:
    StdScopeConnectionTest()
    {
        // The inherited connect() takes no connection argument, so the object under test is handed
        // over through this member. A test that replaces scope has to replace connection with it,
        // or it would connect one object and examine another.
        connection = scope;
        // Set on this first connection alone: the fresh ones that some tests make in a loop get no
        // listener, and those tests check none of its calls.
        scope->setEventsListener(listener);
    }

    std::shared_ptr<StdScopeConnection> scope = std::make_shared<StdScopeConnection>(processor, parts(), controller);
};

TEST_F(StdScopeConnectionTest, RecordingModeIsRefusedBeforeAnythingStarts)
{
    description.recordingTarget = "recordings/scope-7";
    tlv::test::LogCapture log;
    EXPECT_EQ(connect(), "1002 Recording is not supported: connect without a recording target");
    // No communicator and no transport exist, so the refusal comes before any part is asked for,
    // not after a failed sign-in.
    EXPECT_EQ(communicator, nullptr);
    EXPECT_TRUE(transports.made.empty());
    EXPECT_TRUE(mediaCalls().empty());
    EXPECT_FALSE(scope->isConnected());
    EXPECT_TRUE(log.contains(logging::ERROR, "Refusing to connect to scope scope-7 in recording mode"));
}

TEST_F(StdScopeConnectionTest, SetUpMakesTheChannelsAndStartsWhatIsAutopublished)
{
    description.autopublishAudio = true;
    description.autopublishVideo = true;
    ASSERT_EQ(connect(), "");
    // The fake streamer hands out no SSRCs: all four are 0.
    EXPECT_EQ(mediaCalls(), (Strings{"controller.createAudioChannel 0", "controller.createVideoChannel 0 0 0 with audio",
                                     "audio.startPlayout", "audio.startSending", "video.startCamera"}));
    // The audio transport is made first and the video transport second. The failure tests below
    // rely on this order when they pick at(0) for audio and at(1) for video.
    EXPECT_EQ(controller->audioTransport, transports.made.at(0));
    EXPECT_EQ(controller->videoTransport, transports.made.at(1));
    // The sign-in told the streamer; nothing is sent again.
    EXPECT_TRUE(communicator->mediaStates.empty());

    // Already published.
    EXPECT_EQ(onScope([this]() { scope->publishAudio(); }), "");
    EXPECT_EQ(onScope([this]() { scope->publishVideo(); }), "");
    // The journal was not cleared after connecting, so these are the same five calls as above:
    // publishing again added none.
    EXPECT_EQ(mediaCalls().size(), 5u);
}

TEST_F(StdScopeConnectionTest, PublishingWhileNotConnectedNamesTheOperation)
{
    // Each call must be named by the method the caller used. publish("audio", {}) has to report
    // publish, not publishAudio, so the check for a connection comes before the media type is
    // looked at.
    const std::pair<const char *, std::function<void(StdScopeConnection &)>> cases[] = {
        {"publishVideo", [](StdScopeConnection &c) { c.publishVideo(); }},
        {"publishAudio", [](StdScopeConnection &c) { c.publishAudio(); }},
        {"unpublishVideo", [](StdScopeConnection &c) { c.unpublishVideo(); }},
        {"unpublishAudio", [](StdScopeConnection &c) { c.unpublishAudio(); }},
        {"publish", [](StdScopeConnection &c) { c.publish("audio", {}); }},
        {"unpublish", [](StdScopeConnection &c) { c.unpublish("audio"); }},
    };
    for (const auto &[name, call] : cases) {
        EXPECT_EQ(onScope([&]() { call(*scope); }),
                  std::string("1001 Trying to call tlv::logic::StdScopeConnection::") + name + " on not connected scope");
    }
}

TEST_F(StdScopeConnectionTest, PublishingTwiceOrUnpublishingWhatIsNotPublishedOnlyWarns)
{
    connectAndForget();
    tlv::test::LogCapture log;
    // The first round changes the state and the second finds it already changed. Four calls
    // therefore leave two media calls and two media states, and the repeats return without an
    // error.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(onScope([this]() { scope->publish("audio", {}); }), "");
        EXPECT_EQ(onScope([this]() { scope->publish("video", {}); }), "");
    }
    EXPECT_EQ(mediaCalls(), (Strings{"audio.startSending", "video.startCamera"}));
    EXPECT_EQ(communicator->mediaStates, (Strings{"1 0 0", "1 1 0"}));
    EXPECT_TRUE(log.contains(logging::WARN, "Trying to publish already published audio. Skipping"));
    EXPECT_TRUE(log.contains(logging::WARN, "Trying to publish already published video. Skipping"));

    // This empties the journal but not the communicator's list, which is why the states expected
    // below still begin with the two from publishing.
    journal->clear();
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(onScope([this]() { scope->unpublish("audio"); }), "");
        EXPECT_EQ(onScope([this]() { scope->unpublish("video"); }), "");
    }
    EXPECT_EQ(mediaCalls(), (Strings{"audio.stopSending", "video.stopCamera"}));
    EXPECT_EQ(communicator->mediaStates, (Strings{"1 0 0", "1 1 0", "0 1 0", "0 0 0"}));
    // Statistics reach the streamer before each stream stops.
    const Strings calls = publisher->calls();
    // Two pushes for four unpublish calls: the repeated ones, which find nothing published, push
    // no statistics.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "push"), 2);
    EXPECT_TRUE(log.contains(logging::WARN, "Trying to unpublish audio while audio isn't published. Skipping"));
    EXPECT_TRUE(log.contains(logging::WARN, "Trying to unpublish video while video isn't published. Skipping"));

    // Media type names are matched with their case, so "Audio" is refused although "audio" is
    // accepted. The camera's name is "video", so "camera" is refused as well.
    EXPECT_EQ(onScope([this]() { scope->publish("Audio", {}); }), "1002 Got unsupported media type to publish: Audio");
    EXPECT_EQ(onScope([this]() { scope->unpublish("camera"); }), "1002 Got unsupported media type to publish: camera");
}

// Being published and being switched on are separate settings: the microphone sends when both
// hold, while playout follows the switch alone. The lists cover all steps of a case together, so
// they fix the order of the calls but not which step made each one.
TEST_F(StdScopeConnectionTest, AudioSwitchedOffHoldsTheMicrophoneBack)
{
    struct Case {
        const char *name;
        std::function<void(StdScopeConnection &)> steps;
        Strings media;
        Strings states;
    };
    // Audio starts out switched on. In the last case enableAudio therefore changes nothing, the
    // first disableAudio stops playout and the second finds it off already, which leaves a single
    // call for three steps.
    const Case cases[] = {
        {"published while off, sent once on",
         [](StdScopeConnection &c) {
             c.disableAudio();
             c.publishAudio();
             c.enableAudio();
         },
         {"audio.stopPlayout", "audio.startSending", "audio.startPlayout"},
         {"1 0 0"}},
        {"switched off while published, then unpublished",
         [](StdScopeConnection &c) {
             c.publishAudio();
             c.disableAudio();
             c.unpublishAudio();
         },
         {"audio.startSending", "audio.stopPlayout", "audio.stopSending"},
         {"1 0 0", "0 0 0"}},
        {"switched twice either way",
         [](StdScopeConnection &c) {
             c.enableAudio();
             c.disableAudio();
             c.disableAudio();
         },
         {"audio.stopPlayout"},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The switch belongs to the connection, and the second and third cases end with audio off.
        // Reusing one connection would carry that into the next case.
        auto fresh = std::make_shared<StdScopeConnection>(processor, parts(), controller);
        connection = scope = fresh;
        connectAndForget();
        EXPECT_EQ(onScope([&]() { c.steps(*scope); }), "");
        EXPECT_EQ(mediaCalls(), c.media);
        EXPECT_EQ(communicator->mediaStates, c.states);
        // The cases share one controller and processor, so the old connection is taken down before
        // the next one is made on them.
        onScope([this]() { scope->disconnect(); });
    }
}

TEST_F(StdScopeConnectionTest, AudioSwitchedOffBeforeConnectingStartsNoPlayout)
{
    description.autopublishAudio = true;
    // The switch may be set before there is a channel to apply it to; the connection has to
    // remember it until connect.
    onScope([this]() { scope->disableAudio(); });
    ASSERT_EQ(connect(), "");
    // The prefix with its dot matches calls on the audio channel, not
    // controller.createAudioChannel. Despite autopublish, neither playout nor sending may have
    // started.
    EXPECT_EQ(journal->count("audio."), 0);
    journal->clear();
    EXPECT_EQ(onScope([this]() { scope->enableAudio(); }), "");
    // Switching on makes up for both starts that connecting left out, the microphone first and
    // then playout.
    EXPECT_EQ(mediaCalls(), (Strings{"audio.startSending", "audio.startPlayout"}));
    EXPECT_EQ(communicator->mediaStates, (Strings{"1 0 0"}));
}

TEST_F(StdScopeConnectionTest, ScreenSharingOptions)
{
    struct Case {
        std::map<std::string, std::string> options;
        std::string outcome;
        std::string started;  // the channel call, empty for none
    };
    // windowId is required and is passed on as text. A missing nativeWidth and the negative "-5"
    // both fall back to 640, while "800" is used as given. The whole text must be a number, so
    // "800px" is refused rather than read as 800, and 99999999999 is refused because it exceeds
    // 2147483647, the largest 32-bit int.
    const Case cases[] = {
        {{}, "1002 Id of window to share not define. Set it using windowId parameter", ""},
        {{{"windowId", "0x2a"}}, "", "video.startScreen 0x2a 640"},
        {{{"windowId", "0x2a"}, {"nativeWidth", "-5"}}, "", "video.startScreen 0x2a 640"},
        {{{"windowId", "0x2a"}, {"nativeWidth", "800"}}, "", "video.startScreen 0x2a 800"},
        {{{"windowId", "0x2a"}, {"nativeWidth", "wide"}},
         "1002 Invalid value of the nativeWidth property. Must be integer, got: wide", ""},
        {{{"windowId", "0x2a"}, {"nativeWidth", "800px"}},
         "1002 Invalid value of the nativeWidth property. Must be integer, got: 800px", ""},
        {{{"windowId", "0x2a"}, {"nativeWidth", "99999999999"}},
         "1002 Invalid value of the nativeWidth property. Must be integer, got: 99999999999", ""},
    };
    connectAndForget();
    for (const Case &c : cases) {
        journal->clear();
        communicator->mediaStates.clear();
        EXPECT_EQ(onScope([&]() { scope->publish("screen", c.options); }), c.outcome);
        EXPECT_EQ(mediaCalls(), c.started.empty() ? Strings{} : Strings{c.started});
        EXPECT_EQ(communicator->mediaStates, c.started.empty() ? Strings{} : Strings{"0 0 1"});
        // Ends the session a valid case started, since the next start would otherwise be refused
        // with 1010. After a refused case there is nothing to stop, and the result is ignored.
        onScope([this]() { scope->unpublish("screen"); });
    }
}

TEST_F(StdScopeConnectionTest, SecondScreenSessionIsRefusedAndASecondStopOnlyWarns)
{
    connectAndForget();
    tlv::test::LogCapture log;
    EXPECT_EQ(onScope([this]() { scope->publish("screen", {{"windowId", "7"}}); }), "");
    // Unlike a repeated audio or video publish, this is an error: the caller may have asked for
    // another window, and returning quietly would hide that window 7 is still the one shared.
    EXPECT_EQ(onScope([this]() { scope->publish("screen", {{"windowId", "8"}}); }),
              "1010 The screen sharing is already started. Stop the pending session first (using unpublish) to "
              "restart it with different configuration.");
    EXPECT_TRUE(log.contains(logging::WARN, "Got a request to publish screen, but the screen sharing is already started."));
    EXPECT_EQ(onScope([this]() { scope->unpublish("screen"); }), "");
    EXPECT_EQ(onScope([this]() { scope->unpublish("screen"); }), "");
    EXPECT_EQ(mediaCalls(), (Strings{"video.startScreen 7 640", "video.stopScreen"}));
    EXPECT_EQ(communicator->mediaStates, (Strings{"0 0 1", "0 0 0"}));
    // The two spaces before "within" are part of the logged text. One match means that the first
    // stop did not warn.
    EXPECT_EQ(log.count(logging::WARN, "Trying to stop not published screen sharing session  within scope: scope-7"), 1);
}

// The channel reports from its own thread; the flags, the streamer and the listener hear of
// it only on the task processor, in one piece.
TEST_F(StdScopeConnectionTest, ScreenFailureClearsOnlyTheScreenOnTheTaskProcessor)
{
    // Camera and microphone are published too, so that the state after the failure can show they
    // were left alone.
    description.autopublishAudio = true;
    description.autopublishVideo = true;
    connectAndForget();
    ASSERT_EQ(onScope([this]() { scope->publish("screen", {{"windowId", "7"}}); }), "");
    communicator->mediaStates.clear();
    journal->clear();

    std::promise<void> release;
    std::promise<void> blocked;
    // Occupies the processor's thread until release is set, so whatever the channel's report posts
    // has to wait behind this task.
    processor->post([&]() {
        blocked.set_value();
        release.get_future().wait();
    });
    // Without this wait the failure could be raised before the blocking task runs, and the checks
    // below would prove nothing.
    blocked.get_future().wait();
    std::thread channelThread([this]() { controller->video->failMedia(MEDIA_TYPE_SCREEN, 4007); });
    // The join returns while the processor is still blocked, so the report must be posted without
    // waiting for its result; a report that waited would hang the test here.
    channelThread.join();
    EXPECT_TRUE(communicator->mediaStates.empty());
    EXPECT_EQ(listener->count("failure "), 0);
    release.set_value();
    // Waits for the posted work, so that the state and the listener's calls are complete when they
    // are compared.
    drain(*processor);

    EXPECT_EQ(communicator->mediaStates, (Strings{"1 1 0"}));
    EXPECT_EQ(listener->calls(), (Strings{"failure scope-7 screen 4007 Media failed"}));
    // Camera and microphone are still published; the screen may start again.
    EXPECT_EQ(onScope([this]() { scope->publish("screen", {{"windowId", "7"}}); }), "");
}

TEST_F(StdScopeConnectionTest, AudioLinkFailureAfterConnectingUnpublishesAudio)
{
    description.autopublishAudio = true;
    description.autopublishVideo = true;
    connectAndForget();
    transports.made.at(0)->fail(2005);
    EXPECT_TRUE(listener->waitFor("failure scope-7 audio 2005 Media failed"));
    // The listener's call can arrive while the task that made it is still running; draining lets
    // that task finish before the states are read.
    drain(*processor);
    EXPECT_EQ(communicator->mediaStates, (Strings{"0 1 0"}));
    EXPECT_EQ(onScope([this]() { scope->publishAudio(); }), "");
    // The second state shows that the failure cleared the audio flag. Had it stayed set,
    // publishAudio would have warned and sent nothing.
    EXPECT_EQ(communicator->mediaStates, (Strings{"0 1 0", "1 1 0"}));
}

// The management link ended with its close still queued: the media state cannot go out, the
// application hears of the failure anyway.
TEST_F(StdScopeConnectionTest, MediaFailureReachesTheListenerWhenTheMediaStateCannotBeSent)
{
    connectAndForget();
    // Makes the next attempt to send a media state throw, in the middle of handling the failure.
    communicator->mediaStateFailure = []() { throw comm::CommunicationException("Link is closed", 2007); };
    tlv::test::LogCapture log;
    transports.made.at(1)->fail(2005);
    EXPECT_TRUE(listener->waitFor("failure scope-7 video 2005 Media failed"));
    // The log is read right after the listener was called, without draining, so the test counts on
    // the warning being written before the listener is told.
    EXPECT_TRUE(log.contains(logging::WARN, "Cannot send the media state after a media failure: Link is closed"));
}

TEST_F(StdScopeConnectionTest, ChannelQualityIssuesReachTheListener)
{
    connectAndForget();
    std::thread channelThread(
        [this]() { controller->audio->raiseIssue(true, QualityIssueType::Network, "Bad network"); });
    channelThread.join();
    // Delivery may come after the channel's thread has ended, hence the wait. The true passed to
    // raiseIssue appears as "on".
    EXPECT_TRUE(listener->waitFor("issue scope-7 audio on 4 Bad network"));
}

TEST_F(StdScopeConnectionTest, SettingsKeysChooseTheChannel)
{
    // Returns the error text of the call, empty on success. The first part of the key picks the
    // channel and the rest, joined with dots, is the channel's own key: {"video", "encoder",
    // "maxBitrate"} reaches video as encoder.maxBitrate.
    auto set = [this](std::vector<std::string> key) { return onScope([&]() { scope->setCustomValue(key, "9"); }); };
    const std::string wrongStart = "1002 Key must begin with 'audio' or 'video' And channels must be initialized. Got ";
    // A key with nothing after the channel's name is rejected before the channel is looked up, so
    // the message is the same with and without a connection. A longer key gets as far as the
    // missing channel.
    EXPECT_EQ(set({"audio"}), "1002 Parameter key is empty");
    EXPECT_EQ(set({"audio", "gain"}), wrongStart + "audio");
    connectAndForget();
    EXPECT_EQ(set({"video"}), "1002 Parameter key is empty");
    EXPECT_EQ(set({"screen", "fps"}), wrongStart + "screen");
    EXPECT_EQ(set({"video", "encoder", "maxBitrate"}), "");
    EXPECT_EQ(mediaCalls(), (Strings{"video.setCustomValue encoder.maxBitrate=9"}));
    std::string value;
    EXPECT_EQ(onScope([&]() { value = scope->getCustomValue({"video", "encoder", "maxBitrate"}); }), "");
    EXPECT_EQ(value, "9");
    // The same key that failed for want of a channel before connecting now fails with a different
    // error. rfind with position 0 compares just the beginning of the message, leaving the rest of
    // its text open.
    EXPECT_EQ(set({"audio", "gain"}).rfind("1002 Current class instance is not configured", 0), 0u);
}

TEST_F(StdScopeConnectionTest, ChannelRequestsReachTheirChannel)
{
    connectAndForget();
    auto settings = std::make_shared<media::VideoStreamSettings>();
    settings->maxWidth = 1280;
    settings->maxHeight = 720;
    EXPECT_EQ(onScope([&]() {
                  scope->setAllowedSenders({5, 6}, MEDIA_TYPE_VIDEO);
                  scope->setAllowedSenders({7}, MEDIA_TYPE_AUDIO);
                  scope->setAllowedSenders({8}, MEDIA_TYPE_SCREEN);
                  scope->reconfigureVideo(settings);
                  scope->audioCaptureDeviceChanged();
                  scope->audioOutputDeviceChanged();
              }),
              "");
    // Six requests give five calls: the screen's senders reach no channel and go to the streamer
    // alone.
    EXPECT_EQ(mediaCalls(), (Strings{"video.setAllowedSenders 5 6", "audio.setAllowedSenders 7", "video.reconfigure 1280x720",
                                     "audio.captureDeviceChanged", "audio.outputDeviceChanged"}));
    // The streamer hears of every medium's senders.
    ASSERT_EQ(communicator->mediaEvents.size(), 3u);
    EXPECT_EQ(communicator->mediaEvents[2].mediaType, MEDIA_TYPE_SCREEN);
}

// A reconnection starts again what was published before the link was lost, and tells the
// streamer where that differs from the sign-in's autopublish flags.
TEST_F(StdScopeConnectionTest, ReconnectionRestoresWhatWasPublished)
{
    // In each case, restarted lists the media calls that follow the making of the channels on the
    // second connect, and states lists what the streamer is told beyond that sign-in.
    struct Case {
        const char *name;
        bool autopublish;
        std::function<void(StdScopeConnection &)> steps;
        Strings restarted;
        Strings states;
    };
    // The three kinds published by hand come back as one state, "1 1 1", not one step at a time,
    // and the screen keeps its window 7 and width 800. With audio unpublished, playout still
    // restarts, because hearing others does not depend on publishing. When the sign-in's flags
    // already match, no state is sent.
    const Case cases[] = {
        {"audio, camera and screen published by hand",
         false,
         [](StdScopeConnection &c) {
             c.publishAudio();
             c.publishVideo();
             c.publish("screen", {{"windowId", "7"}, {"nativeWidth", "800"}});
         },
         {"audio.startPlayout", "audio.startSending", "video.startCamera", "video.startScreen 7 800"},
         {"1 1 1"}},
        {"autopublished, then audio unpublished",
         true,
         [](StdScopeConnection &c) { c.unpublishAudio(); },
         {"audio.startPlayout", "video.startCamera"},
         {"0 1 0"}},
        {"autopublished and left so", true, [](StdScopeConnection &) {}, {"audio.startPlayout", "audio.startSending", "video.startCamera"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // What was published outlives disconnect on the same object, which is the point of the
        // test, so each case needs an object without a past.
        auto fresh = std::make_shared<StdScopeConnection>(processor, parts(), controller);
        connection = scope = fresh;
        // The description is not changed between the two connects, so the second sign-in repeats
        // these flags even where the steps have departed from them.
        description.autopublishAudio = description.autopublishVideo = c.autopublish;
        connectAndForget();
        ASSERT_EQ(onScope([&]() { c.steps(*scope); }), "");
        ASSERT_EQ(onScope([this]() { scope->disconnect(); }), "");
        journal->clear();

        ASSERT_EQ(connect(), "");
        Strings restarted = mediaCalls();
        restarted.erase(restarted.begin(), restarted.begin() + 2);  // the two channels made again
        EXPECT_EQ(restarted, c.restarted);
        // The list holds the second connection's states alone: those sent by hand before the
        // disconnect are not in it.
        EXPECT_EQ(communicator->mediaStates, c.states);

        // The flags match the media: the screen can be stopped, not started twice.
        journal->clear();
        // The screen is restarted last, so looking at the last expected call tells whether this
        // case shares one.
        const bool screen = c.restarted.back().rfind("video.startScreen", 0) == 0;
        // The first four characters are the error code. With the screen restored, a second start
        // gives 1010; otherwise the start succeeds and the text is empty.
        EXPECT_EQ(onScope([this]() { scope->publish("screen", {{"windowId", "8"}}); }).substr(0, 4),
                  screen ? "1010" : "");
        EXPECT_EQ(onScope([this]() { scope->unpublish("screen"); }), "");
        EXPECT_EQ(onScope([this]() { scope->unpublish("video"); }), "");
        // A restored screen has just a stop to record, as the start for window 8 was refused. In
        // the other cases window 8 starts at the default 640 and is then stopped. The camera runs
        // in all three cases, so its stop ends each list.
        const Strings screenCalls = screen ? Strings{"video.stopScreen"} : Strings{"video.startScreen 8 640", "video.stopScreen"};
        Strings expected = screenCalls;
        expected.push_back("video.stopCamera");
        EXPECT_EQ(mediaCalls(), expected);
    }
}

// Without a video channel the camera and the screen are refused; nothing else needs one.
TEST_F(StdScopeConnectionTest, ScopeWithoutAVideoChannel)
{
    controller->videoAvailable = false;
    description.autopublishVideo = true;
    // Connecting succeeds even though autopublish asks for a camera that has no channel.
    ASSERT_EQ(connect(), "");
    EXPECT_EQ(onScope([this]() { scope->unpublish("video"); }), "");
    EXPECT_EQ(onScope([this]() { scope->publish("video", {}); }), "1001 Cannot publish video: the scope has no video channel");
    EXPECT_EQ(onScope([this]() { scope->publish("screen", {{"windowId", "7"}}); }),
              "1001 Cannot publish screen: the scope has no video channel");
    EXPECT_EQ(onScope([this]() { scope->unpublish("screen"); }), "");
    EXPECT_EQ(onScope([this]() { scope->publish("audio", {}); }), "");
    // The first state takes back the camera that the autopublish flag announced at sign-in, and
    // the second adds the microphone. The two refused publishes and the screen's unpublish leave
    // no state behind.
    EXPECT_EQ(communicator->mediaStates, (Strings{"0 0 0", "1 0 0"}));
}

TEST_F(StdScopeConnectionTest, DisconnectReleasesTheChannels)
{
    connectAndForget();
    std::weak_ptr<media::AudioChannel> audio = controller->audio;
    // The fake controller keeps its own reference to the channel. Dropping it first means that the
    // weak pointer expires just when the connection lets go of its reference too.
    controller->audio.reset();
    onScope([this]() { scope->disconnect(); });
    EXPECT_TRUE(audio.expired());
    EXPECT_EQ(scope->getVideoChannel(), nullptr);
}

}  // namespace
}  // namespace tlv::logic::test
