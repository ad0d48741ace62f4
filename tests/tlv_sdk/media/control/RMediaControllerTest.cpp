// The media controller over a real voice engine and renderer controller, with synthetic
// cameras and scripted audio hardware: the notices its listeners hear, the audio and video
// channels it makes, camera, screen capturer and render forwarding, external audio, and its
// release.
#include "tlv_sdk/src/client/core/media/control/RMediaController.h"

#include "tlv_sdk/src/client/core/media/audio/RAudioChannel.h"
#include "tlv_sdk/src/client/core/media/audio/WebRtcFactory.h"
#include "tlv_sdk/src/client/core/media/camera/SyntheticCaptureDriver.h"
#include "tlv_sdk/src/client/core/media/video/Frame.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/Utils.h"

#include "tests/tlv_sdk/media/devices/FakeAudioDeviceFacade.h"
#include "tests/tlv_sdk/media/video/SizeRecordingSink.h"
#include "tests/tlv_sdk/support/LogCapture.h"
#include "tests/tlv_sdk/support/LoopTransport.h"
#include "tests/tlv_sdk/support/MediaEventRecorder.h"
#include "tests/tlv_sdk/support/PollUntil.h"
#include "tests/tlv_sdk/support/RunOn.h"
#include "tests/tlv_sdk/support/RtpTally.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>

namespace tlv::media {
namespace {

using Calls = std::vector<std::string>;

// Writes down what it hears, as "<operation> <values>".
class RecordingListener : public MediaControllerEventListener {
public:
    // Numbers are written in decimal after the operation's name, so level 11 becomes "micActivity
    // 11", which the tests compare as plain text.
    void onMicActivity(int level) override { add("micActivity " + std::to_string(level)); }
    void onSpeakerActivity(int level) override { add("speakerActivity " + std::to_string(level)); }
    void onMicGain(int volume) override { add("micGain " + std::to_string(volume)); }
    // Each true flag adds its word in a fixed order: (true, true, false) gives "devices in out",
    // and all false gives just "devices".
    void onDeviceListChanged(bool audioIn, bool audioOut, bool videoIn) override {
        add(std::string("devices") + (audioIn ? " in" : "") + (audioOut ? " out" : "") + (videoIn ? " video" : ""));
    }
    void onNotice(int value) override { add("notice " + std::to_string(value)); }

    // Returns a copy taken under the lock, so a test can compare it while notices still arrive on
    // another thread.
    Calls heard() {
        std::lock_guard<std::mutex> guard(lock_);
        return calls_;
    }

private:
    void add(const std::string& call) {
        std::lock_guard<std::mutex> guard(lock_);
        calls_.push_back(call);
    }

    std::mutex lock_;
    Calls calls_;
};

// Counts the reconfigurations a stream's start or end asks for; answers external audio with
// values of its own.
class CountingAudioDevices : public test::FakeAudioDeviceFacade {
public:
    // Replaces the fake's own reconfiguration with a count, so nothing else happens when a stream
    // asks for one.
    void reconfigureDevices() override { ++reconfigurations; }
    // The sum carries all three numbers back to the caller: 160 samples at 16000 Hz with a 20 ms
    // delay answer 16180.
    int externalRecordingInsertData(const std::int16_t*, int sampleCount, int samplingRateHz, int delayMs) override {
        return sampleCount + samplingRateHz + delayMs;
    }
    // Marks the first sample and reports ten milliseconds of audio, so 48000 Hz gives a length of
    // 480. The rest of the buffer stays as the caller left it, and the buffer must have room for
    // at least one sample.
    int externalPlayoutGetData(std::int16_t* buffer, int samplingRateHz, int, int& length) override {
        buffer[0] = 7;
        length = samplingRateHz / 100;
        return 0;
    }

    std::atomic<int> reconfigurations{0};
};

// Creates and releases the controller on the `logic` processor. A test calls create() for fake
// hardware or RMediaController::create for the engine's own parts, and uses run() for whatever has
// to happen on that processor.
class RMediaControllerTest : public ::testing::Test {
protected:
    // The controller is released on the processor before that processor stops, because run() needs
    // it still working. Resetting is harmless when a test has already released the controller.
    ~RMediaControllerTest() override {
        run([this] { controller.reset(); });
        logic->stop(false);
    }

    // A controller whose device controller works with the fake audio hardware and synthetic
    // cameras, and whose callbacks to it the test keeps.
    void create() {
        MediaControllerMakers makers;
        // The fixture keeps just a weak pointer to the engine, so that the tests can see by
        // expired() whether the controller and its channels have let go of it.
        makers.voiceEngine = [this] {
            const auto engine = WebRtcFactory::create();
            voiceEngine = engine;
            return engine;
        };
        makers.deviceController = [this](RDeviceController::AudioNotification audioNotification,
                                          RDeviceController::DeviceListChanged deviceListChanged,
                                          std::shared_ptr<WebRtc> engine,
                                          std::shared_ptr<utils::TaskProcessor> taskProcessor) {
            // Both callbacks are copied here before the originals are moved into the device
            // controller below. Moving first would leave the test with emptied callbacks.
            audioNotice = audioNotification;
            deviceListNotice = deviceListChanged;
            RDeviceController::Parts parts{audio, std::make_shared<AudioTest>(engine), cameras, nullptr};
            return std::make_shared<RDeviceController>(std::move(audioNotification), std::move(deviceListChanged),
                                                       std::move(taskProcessor), std::move(parts));
        };
        // `makers` is captured by reference, which holds because run() hands back the created
        // controller and so ends before this function does.
        controller = run([&] { return RMediaController::create(listener, logic, makers); });
    }

    // Passes the callable's result back to the test's thread, or nothing when the callable returns
    // void.
    template <class Call>
    auto run(Call call) -> decltype(call()) {
        return test::runOn(*logic, std::move(call));
    }

    // Declared first and therefore destroyed last, after the members that were used on it.
    std::shared_ptr<utils::TaskProcessor> logic = std::make_shared<utils::TaskProcessor>("test logic");
    // Weak on purpose: a strong pointer here would keep the engine alive and the release checks
    // could not pass.
    std::weak_ptr<WebRtc> voiceEngine;  // of the last controller made
    std::shared_ptr<CountingAudioDevices> audio = std::make_shared<CountingAudioDevices>();
    // One camera is offered. Tests select it by the SHA-1 hex of "synthetic/front", not by that
    // name itself.
    std::shared_ptr<SyntheticCaptureDriver> cameras =
        std::make_shared<SyntheticCaptureDriver>(std::vector<SyntheticDevice>{{"synthetic/front", "Front"}});
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
    std::shared_ptr<MediaController> controller;
    // These copies stay callable after the controller is gone, which is how a late notice is
    // played.
    RDeviceController::AudioNotification audioNotice;
    RDeviceController::DeviceListChanged deviceListNotice;
};

TEST_F(RMediaControllerTest, TheEnginesOwnPartsComeUpAndTheFirstDeviceReportWaitsForTheListener) {
    controller = run([this] { return RMediaController::create(listener, logic); });
    ASSERT_NE(controller->getDeviceController(), nullptr);
    // The whole list is compared, so a missing report fails as much as a second one. It is read
    // right after creation, so the report must have been delivered by then.
    EXPECT_EQ(listener->heard(), (Calls{"devices in out"}));
}

TEST_F(RMediaControllerTest, DeviceListReportsReachTheListenerOnceEach) {
    create();
    EXPECT_EQ(listener->heard(), (Calls{"devices in out"}));
    run([this] { deviceListNotice(false, false, true); });
    EXPECT_EQ(listener->heard(), (Calls{"devices in out", "devices video"}));
}

// Plays each kind of notice with the value 11 and looks at what the listener gained. A kind
// without a listener operation must add nothing, and only the unknown kind may log the warning.
TEST_F(RMediaControllerTest, AudioNotificationsGoToTheirListenerOperation) {
    struct Case {
        AudioEventNotification kind;
        const char* heard;  // null: nobody hears it
    };
    // Speaker volume is a known kind that is dropped without a warning, while 7 is cast in as a
    // kind the controller does not know.
    const Case cases[] = {{AUDIO_EVENT_MIC_GAIN, "micGain 11"},
                          {AUDIO_EVENT_SPEAKER_VOLUME, nullptr},
                          {AUDIO_EVENT_MIC_ACTIVITY, "micActivity 11"},
                          {AUDIO_EVENT_SPEAKER_ACTIVITY, "speakerActivity 11"},
                          {static_cast<AudioEventNotification>(7), nullptr}};
    create();
    for (const Case& notice : cases) {
        SCOPED_TRACE(static_cast<int>(notice.kind));
        // A new capture for every case ties a warning to the notice that caused it.
        test::LogCapture log;
        // The list is not empty at this point, since creation has already reported the devices.
        // Growth is therefore measured against a count taken just before the notice.
        const std::size_t before = listener->heard().size();
        run([&] { audioNotice(notice.kind, 11); });
        const Calls heard = listener->heard();
        if (notice.heard) {
            ASSERT_EQ(heard.size(), before + 1);
            EXPECT_EQ(heard.back(), notice.heard);
        } else {
            EXPECT_EQ(heard.size(), before);
        }
        EXPECT_EQ(log.contains(logging::WARN, "Unknown audio notification type: 7"), notice.kind == 7);
    }
    // Called straight from the test's thread and checked at once, so the notice has to be
    // delivered before the call returns.
    controller->notifyListeners(5);
    EXPECT_EQ(listener->heard().back(), "notice 5");
}

TEST_F(RMediaControllerTest, NoticesAfterTheListenerOrTheControllerWentAreDropped) {
    create();
    // Gives up the test's reference to the listener. The notices that follow have no result to
    // check; the test passes this part if they return normally.
    listener.reset();
    run([this] {
        audioNotice(AUDIO_EVENT_MIC_GAIN, 3);
        deviceListNotice(true, false, false);
    });
    controller->notifyListeners(1);

    // Releasing in a run() of its own makes sure that the controller is gone before the kept
    // callbacks are called again.
    run([this] { controller.reset(); });
    run([this] {
        audioNotice(AUDIO_EVENT_MIC_GAIN, 3);
        deviceListNotice(true, false, false);
    });
    // Released with the controller.
    EXPECT_TRUE(voiceEngine.expired());
}

TEST_F(RMediaControllerTest, AChannelThatOutlivesTheControllerKeepsTheVoiceEngineUntilItGoes) {
    create();
    const auto ends = test::LoopTransport::createPair();
    auto channel = run([&] { return controller->createAudioChannel(0x100, ends.first, nullptr); });
    // Waits for the transport's thread to let go of the channel. Otherwise that thread might still
    // hold it after the reset below, and the engine would not be released in time for the last
    // check.
    ends.first->sync();
    run([this] { controller.reset(); });
    // As a transport's callback in flight would hold it, the channel still uses the engine.
    if (const std::shared_ptr<WebRtc> engine = voiceEngine.lock()) {
        // The locked pointer lives only as long as this if statement, so it does not keep the
        // engine alive for the check after the channel is gone.
        EXPECT_NO_THROW(engine->getVoENetwork());
    } else {
        ADD_FAILURE() << "the voice engine went while a channel held it";
    }
    channel.reset();
    EXPECT_TRUE(voiceEngine.expired()) << "its last holder releases it";
}

TEST_F(RMediaControllerTest, AVoiceEngineFailureFailsCreation) {
    MediaControllerMakers makers;
    // The return type is spelled out because a body that only throws would otherwise make the
    // lambda return void.
    makers.voiceEngine = []() -> std::shared_ptr<WebRtc> {
        throw MediaException("VoiceEngine error", error_code::kVoiceEngineFailed);
    };
    // Takes any arguments because it must not be called at all: the engine is made first, and its
    // failure has to end the creation before devices are set up.
    makers.deviceController = [](auto&&...) -> std::shared_ptr<RDeviceController> {
        ADD_FAILURE() << "devices set up without a voice engine";
        return nullptr;
    };
    try {
        // The exception is thrown on the processor and has to come through run() to this thread
        // with its type and code intact, or the catch below would not match.
        run([&] { return RMediaController::create(listener, logic, makers); });
        FAIL() << "a controller was made";
    } catch (const MediaException& failure) {
        EXPECT_EQ(failure.code(), error_code::kVoiceEngineFailed);
    }
}

TEST_F(RMediaControllerTest, AudioChannelsPlayParticipantsOnlyWithAnOutputDevice) {
    struct Case {
        std::vector<std::string> speakers;
        int reconfigurations;  // asked for by the participant's stream
    };
    // With one speaker the participant's stream asks for one reconfiguration; with none there is
    // no stream to ask for it.
    for (const Case& machine : {Case{{"Speaker A"}, 1}, Case{{}, 0}}) {
        SCOPED_TRACE(machine.speakers.size());
        // The speaker list is set before create(), so the controller starts out with this
        // machine's devices.
        audio->set(audio->speakers, machine.speakers);
        // The fake hardware is shared by both rounds, so the count of the first must not carry
        // over into the second.
        audio->reconfigurations = 0;
        create();
        const auto ends = test::LoopTransport::createPair();
        auto channel = run([&] { return controller->createAudioChannel(0x100, ends.first, nullptr); });
        channel->addParticipant(0x200, 42, true);
        EXPECT_EQ(audio->reconfigurations, machine.reconfigurations);
        // Channels go before the controller releases the voice engine. The transport's thread
        // lets go of the channel first, so that it goes here and not while the program exits.
        ends.first->sync();
        channel.reset();
        run([this] { controller.reset(); });
    }
}

TEST_F(RMediaControllerTest, CameraAndScreenCapturerAreTheSameOnEveryCall) {
    create();
    const auto devices = controller->getDeviceController();
    // Asked before a selection is made, so null is the expected answer and not a failure.
    EXPECT_EQ(run([this] { return controller->getCamera(); }), nullptr) << "no camera selected";
    run([&] { devices->setVideoCaptureDevice(utils::sha1Hex("synthetic/front")); });
    const auto camera = run([this] { return controller->getCamera(); });
    ASSERT_NE(camera, nullptr);
    // Compares pointers: the second call must return the same camera object, not another one for
    // the same device.
    EXPECT_EQ(run([this] { return controller->getCamera(); }), camera);

    const auto screen = controller->getScreenCapture();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(controller->getScreenCapture(), screen);
}

TEST_F(RMediaControllerTest, RenderCallsReachTheSinksById) {
    create();
    auto sink = controller->createVideoSink();
    ASSERT_NE(sink, nullptr);
    // The number in the id starts at 1 for a new controller, while renderer ids below start at 0.
    EXPECT_EQ(sink->id(), "TolvioRenderer1");
    std::vector<int> widths;
    // The callback writes to a local vector without a lock, and the vector is read right after
    // onFrame, so the frame must reach it on the calling thread.
    const std::int32_t renderer =
        controller->startDirectRender(sink->id(), [&](const render::FrameView& view) { widths.push_back(view.width); });
    EXPECT_EQ(renderer, 0);
    // An unknown sink id answers -1 and uses up no renderer id: the next successful start below
    // still gets 1.
    EXPECT_EQ(controller->startDirectRender("TolvioRenderer9", [](const render::FrameView&) {}), -1);

    video::Frame frame;
    frame.reset(video::Frame::RGB24, 16, 8);
    sink->onFrame(frame);
    EXPECT_EQ(widths, (std::vector<int>{16}));
    controller->stopRender(renderer);
    // A second frame after the stop must leave the one recorded width as it was.
    sink->onFrame(frame);
    EXPECT_EQ(widths.size(), 1u) << "stopped";

    const std::int32_t window = controller->startRender(sink->id(), "", 0, 0, [] {});
    EXPECT_EQ(window, 1) << "a stopped renderer's id is not given out again";
    // Drops the test's pointer, which must be the last strong one: drawing fails below only if the
    // controller does not keep the sink alive itself.
    sink.reset();
    EXPECT_FALSE(controller->draw(window, 0, 0, 0, 16, 8)) << "the sink is gone, and its renderer with it";
}

TEST_F(RMediaControllerTest, ExternalAudioGoesToTheAudioDevices) {
    create();
    const std::int16_t samples[160] = {};
    EXPECT_EQ(controller->externalRecordingInsertData(samples, 160, 16000, 20), 160 + 16000 + 20);
    std::int16_t buffer[480] = {};
    int length = 0;
    EXPECT_EQ(controller->externalPlayoutGetData(buffer, 48000, 0, length), 0);
    EXPECT_EQ(length, 480);
    EXPECT_EQ(buffer[0], 7);
}

// The audio of a remote user as the video's lip sync sees it.
class CountingAudioItem : public AudioSyncChainItem {
public:
    // Counts the question and answers time 0 whatever it is asked about; the test needs to know
    // only that the pacing consulted it.
    std::int64_t getPlayoutTime(std::int64_t) override {
        ++asked;
        return 0;
    }

    std::atomic<int> asked{0};
};

// Two channels of one controller joined by a loop: the sending one takes the selected camera
// with the connection's limits, the receiving one paces the pictures by the audio channel's
// lip sync.
TEST_F(RMediaControllerTest, VideoChannelsCarryTheSelectedCameraWithTheConnectionsLimits) {
    struct Case {
        const char* name;
        VideoStreamSettings requested;
        std::pair<int, int> shown;
    };
    // The same camera is shown in two sizes, so the difference comes from the settings: the
    // defaults give 640x480, and limits of 320 by 240 give 320x240.
    const Case cases[] = {{"the connection's default", logic::ConnectionDescription{}.videoStream, {640, 480}},
                          {"a small camera without adaptation", {320, 240, 10, false, false}, {320, 240}}};
    // The sending channel gets all three, and the receiving one is told the first two as the
    // participant's layers. They must match for its pictures to be recognised.
    constexpr std::array<std::uint32_t, 3> kSenderSsrcs{0x51510000, 0x52520000, 0x53530000};
    // Joins sound and picture: the lip sync item and the video participant are registered under
    // this same user id.
    constexpr std::int64_t kSender = 21;
    create();
    run([this] { controller->getDeviceController()->setVideoCaptureDevice(utils::sha1Hex("synthetic/front")); });
    for (const Case& check : cases) {
        SCOPED_TRACE(check.name);
        const auto video = test::LoopTransport::createPair();
        const auto audioEnds = test::LoopTransport::createPair();
        const auto events = std::make_shared<test::MediaEventRecorder>();
        logic::ConnectionDescription description;
        description.videoStream = check.requested;
        // This local hides the fixture's `audio`, which is the fake hardware.
        auto audio = run([&] { return controller->createAudioChannel(0x100, audioEnds.first, events); });
        const auto lipSync = std::make_shared<CountingAudioItem>();
        // The cast reaches the synchronization center through the concrete class. The item is
        // registered before the participant is added, so it is there when pacing first looks for
        // the user's audio.
        std::static_pointer_cast<RAudioChannel>(audio)->synchronizationCenter()->registerAudio(kSender, lipSync);
        // Made without an audio channel, since lip sync matters just on the receiving side, and
        // with the limits of this case.
        auto sending =
            run([&] { return controller->createVideoChannel(nullptr, kSenderSsrcs, video.first, events, description); });
        auto receiving = run([&] { return controller->createVideoChannel(audio, {1, 2, 3}, video.second, events, {}); });
        ASSERT_NE(sending, nullptr);
        ASSERT_NE(receiving, nullptr);
        const auto sink = std::make_shared<test::SizeRecordingSink>();
        // Participant and receiver are in place before the camera starts, so both ends know each
        // other when the first picture is sent.
        receiving->addParticipant(kSenderSsrcs[0], kSenderSsrcs[1], kSender, sink, true);
        sending->addReceiver(22, false);
        run([&] { sending->startCamera(); });

        // Waits for ten pictures, up to a minute. On a timeout the message lists what each end
        // sent, which tells a silent sender from a receiver that shows nothing.
        ASSERT_TRUE(sink->waitFor(10, std::chrono::seconds(60)))
            << sink->sizes().size() << " of 10 pictures shown; the sending channel sent "
            << test::describeSent(video.first->sent()) << "; the receiving one sent back "
            << test::describeSent(video.second->sent());
        // Checks the latest picture only, so earlier ones may have had another size.
        EXPECT_EQ(sink->sizes().back(), check.shown);
        // Polled, because the question may come from another thread a little after the pictures.
        EXPECT_TRUE(test::pollUntil([&] { return lipSync->asked > 0; }));
        run([&] { sending->stopCamera(); });
        // The channels go before their transports are stopped, and the receiving one before the
        // audio channel it was made with.
        sending.reset();
        receiving.reset();
        audio.reset();
        for (const auto& end : {video.first, video.second, audioEnds.first, audioEnds.second}) {
            end->stop();
        }
    }
}

}  // namespace
}  // namespace tlv::media
