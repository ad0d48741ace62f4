/*
 * Provides doubles for the media layer, so that the code which drives it can be tested without
 * devices, a voice engine or a network. A test hands RecordingMediaController to that code, then
 * reads the journal to see what was asked for and in which order. Its public fields lead to the
 * last channels and sink made, through which the test raises issues, failures or results. The
 * switches are read inside the create calls and so must be set before them. What little state the
 * doubles keep serves later questions, such as whether the camera is publishing.
 */
#pragma once

#include "tests/tlv_sdk/support/CallJournal.h"

#include "tlv_sdk/src/client/core/media/control/MediaController.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tlv::media::test {

// Every double below writes its calls to one journal, as "<object>.<operation> <arguments>".

class RecordingAudioChannel : public AudioChannel {
public:
    // The journal is shared, not owned alone, so the channel can still write to it after the
    // controller that made it is gone.
    explicit RecordingAudioChannel(std::shared_ptr<tlv::test::CallJournal> journal) : journal_(std::move(journal)) {}

    // Queries such as statistics and speech level answer empty values and leave no line in the
    // journal, so polling them does not disturb a test that compares its lines.
    std::vector<MediaStats> uplinkStats() override { return {}; }
    std::vector<MediaStats> downlinkStats(std::int64_t) override { return {}; }
    void setMediaIssueListener(MediaIssueListener listener) override;
    void onMediaEvent(const comm::MediaEventInfo &event) override;
    void setCustomValue(const std::string &key, const std::string &value) override;
    std::string getCustomValue(const std::string &key) override;
    void measureSpeechActivity(bool enabled) override;
    SpeechLevel speechLevel(std::int64_t) override { return {}; }
    void startSending() override { add("startSending"); }
    void stopSending() override { add("stopSending"); }
    void startPlayout() override { add("startPlayout"); }
    void stopPlayout() override { add("stopPlayout"); }
    void captureDeviceChanged() override { add("captureDeviceChanged"); }
    void outputDeviceChanged() override { add("outputDeviceChanged"); }
    void addParticipant(std::uint32_t ssrc, std::int64_t userId, bool playing) override;
    void removeParticipant(std::uint32_t ssrc) override;
    void setAllowedSenders(const std::set<std::int64_t> &users) override;

    // Reports a quality problem as the channel's own thread would.
    void raiseIssue(bool active, QualityIssueType issue, const std::string &message);

private:
    // Puts the object's name in front, so startSending becomes "audio.startSending".
    void add(const std::string &call) { journal_->add("audio." + call); }

    std::shared_ptr<tlv::test::CallJournal> journal_;
    // Guards the listener alone.
    std::mutex mutex_;
    MediaIssueListener issueListener_;
};

// Unlike the audio double, it remembers what it was told: the camera and screen flags and the
// custom settings follow the calls, so code that asks before acting gets consistent answers.
class RecordingVideoChannel : public VideoChannel {
public:
    explicit RecordingVideoChannel(std::shared_ptr<tlv::test::CallJournal> journal) : journal_(std::move(journal)) {}

    std::vector<MediaStats> uplinkStats() override { return {}; }
    std::vector<MediaStats> downlinkStats(std::int64_t) override { return {}; }
    void setMediaIssueListener(MediaIssueListener listener) override;
    void onMediaEvent(const comm::MediaEventInfo &event) override;
    // Keeps the settings: a value set is read back; an unknown key throws LogicException 1002.
    void setCustomValue(const std::string &key, const std::string &value) override;
    std::string getCustomValue(const std::string &key) override;
    void setMediaFailureListener(MediaFailureListener listener) override;
    void reconfigure(std::shared_ptr<const VideoStreamSettings> settings) override;
    // Publishing begins at once, with no device involved: isPublishing answers true as soon as
    // this returns.
    void startCamera() override
    {
        add("startCamera");
        camera_ = true;
    }
    // Stopping a camera that was not started is recorded all the same and leaves the flag false.
    void stopCamera() override
    {
        add("stopCamera");
        camera_ = false;
    }
    // Reports the last start or stop and is not journaled.
    bool isPublishing() override { return camera_; }
    void startScreen(const std::string &windowId, int nativeWidth) override;
    void stopScreen() override
    {
        add("stopScreen");
        screen_ = false;
    }
    bool isPublishingScreen() override { return screen_; }
    void addParticipant(std::uint32_t ssrcLayer0, std::uint32_t ssrcLayer1, std::int64_t userId,
                        std::shared_ptr<VideoSink> sink, bool streamerFlag) override;
    void removeParticipant(std::uint32_t ssrcLayer0, std::uint32_t ssrcLayer1) override;
    void addScreenParticipant(std::uint32_t ssrc, std::int64_t userId, std::shared_ptr<VideoSink> sink,
                              bool streamerFlag) override;
    void removeScreenParticipant(std::uint32_t ssrc) override;
    void addReceiver(std::int64_t userId, bool streamerFlag) override;
    void removeReceiver(std::int64_t userId) override;
    void setAllowedSenders(const std::set<std::int64_t> &users) override;

    // As the channel's own thread would.
    void failMedia(MediaType kind, int code);

private:
    // Gives video calls their own prefix, so an addParticipant here cannot be mistaken for the
    // audio channel's in the shared journal.
    void add(const std::string &call) { journal_->add("video." + call); }

    std::shared_ptr<tlv::test::CallJournal> journal_;
    // Guards the two listeners, which one thread may set while another raises a failure.
    std::mutex mutex_;
    MediaFailureListener failureListener_;
    MediaIssueListener issueListener_;
    // Filled by setCustomValue, and so empty for a new channel: a key has to be set before it can
    // be read.
    std::map<std::string, std::string> settings_;
    // Atomic, because these flags are read and written without taking the mutex.
    std::atomic<bool> camera_{false};
    std::atomic<bool> screen_{false};
};

// Plays a network test without sending anything. The result either comes at once from startTest
// or, while held, later from complete(), which lets a test look at the time in between.
class RecordingTestChannel : public TestChannel {
public:
    explicit RecordingTestChannel(std::shared_ptr<tlv::test::CallJournal> journal) : journal_(std::move(journal)) {}

    // Records the rate and completes at once with score 4, unless holding the result.
    void startTest(int rateKbps, Completion completion) override;
    // Hands a held test its result, from the calling thread; nothing when none is held.
    void complete(int score, int errorCode, const std::string &message);

    // Read when startTest is called, so it must be set before that; setting it later does not hold
    // back a result already given.
    bool holdResult = false;

    // As a video channel it has no part in these tests.
    std::vector<MediaStats> uplinkStats() override { return {}; }
    // This and the other empty overrides leave no line in the journal, so the "test." entries show
    // just the rates that were asked for.
    std::vector<MediaStats> downlinkStats(std::int64_t) override { return {}; }
    void setMediaIssueListener(MediaIssueListener) override {}
    void onMediaEvent(const comm::MediaEventInfo &) override {}
    void setCustomValue(const std::string &, const std::string &) override {}
    std::string getCustomValue(const std::string &) override { return {}; }
    void setMediaFailureListener(MediaFailureListener) override {}
    void reconfigure(std::shared_ptr<const VideoStreamSettings>) override {}
    void startCamera() override {}
    void stopCamera() override {}
    bool isPublishing() override { return false; }
    void startScreen(const std::string &, int) override {}
    void stopScreen() override {}
    bool isPublishingScreen() override { return false; }
    void addParticipant(std::uint32_t, std::uint32_t, std::int64_t, std::shared_ptr<VideoSink>, bool) override {}
    void removeParticipant(std::uint32_t, std::uint32_t) override {}
    void addScreenParticipant(std::uint32_t, std::int64_t, std::shared_ptr<VideoSink>, bool) override {}
    void removeScreenParticipant(std::uint32_t) override {}
    void addReceiver(std::int64_t, bool) override {}
    void removeReceiver(std::int64_t) override {}
    void setAllowedSenders(const std::set<std::int64_t> &) override {}

private:
    std::shared_ptr<tlv::test::CallJournal> journal_;
    std::mutex mutex_;
    // The completion of a test that is being held, guarded by the mutex because start and
    // completion may come from different threads.
    Completion held_;
};

// A sink with nothing but an identity: frames given to it are dropped, and its id is what the
// tests find in the journal.
class RecordingVideoSink : public VideoSink {
public:
    explicit RecordingVideoSink(std::string id) : id_(std::move(id)) {}

    std::string id() const override { return id_; }
    // Leaves the release list as it is and takes no share in the frame.
    void onSharedFrame(const std::shared_ptr<video::Frame>&, ReleaseList&) override {}
    void onFrame(const video::Frame&) override {}
    void setFrameResizeListener(std::weak_ptr<render::FrameResizeEventListener> listener) override
    {
        // Stored in a public field, so a test can lock it and report a resize itself.
        resizeListener = std::move(listener);
    }

    // Weak, so the sink does not keep the listener alive. It must be locked before use, and that
    // gives null once the listener is gone or if none was set.
    std::weak_ptr<render::FrameResizeEventListener> resizeListener;

private:
    std::string id_;
};

// Makes recording channels and sinks "sink-1", "sink-2", ... and keeps the last of each.
class RecordingMediaController : public MediaController {
public:
    // Without an argument the controller starts a journal of its own. Passing one that other
    // doubles share puts their calls into a single order.
    explicit RecordingMediaController(
        std::shared_ptr<tlv::test::CallJournal> journal = std::make_shared<tlv::test::CallJournal>())
        : journal(std::move(journal))
    {
    }

    // Null: the double has no devices.
    std::shared_ptr<DeviceController> getDeviceController() override { return nullptr; }
    std::shared_ptr<AudioChannel> createAudioChannel(std::uint32_t ssrc, std::shared_ptr<comm::MediaTransport> transport,
                                                     std::shared_ptr<comm::StreamerCommunicator> communicator) override;
    // Answers null while `videoAvailable` is false. The communicator and the description are
    // ignored.
    std::shared_ptr<VideoChannel> createVideoChannel(std::shared_ptr<AudioChannel> audioChannel,
                                                     const std::array<std::uint32_t, 3> &ssrcs,
                                                     std::shared_ptr<comm::MediaTransport> transport,
                                                     std::shared_ptr<comm::StreamerCommunicator> communicator,
                                                     const logic::ConnectionDescription &description) override;
    // The new channel takes its `holdResult` from `holdNetworkTests` at this moment.
    std::shared_ptr<TestChannel> createTestChannel(std::uint32_t videoSsrc, std::shared_ptr<comm::MediaTransport> transport,
                                                   const logic::ConnectionDescription &description) override;
    // Null while `sinksAvailable` is false.
    std::shared_ptr<VideoSink> createVideoSink() override;
    void notifyListeners(int value) override;
    void monitorMicActivity(bool enable) override;
    // Null like the devices, and not journaled; code under test has to cope without a camera or a
    // screen capturer.
    std::shared_ptr<Camera> getCamera() override { return nullptr; }
    std::shared_ptr<ScreenCapture> getScreenCapture() override { return nullptr; }
    // Renderer ids count from 0.
    std::int32_t startRender(const std::string &sinkId, const std::string &filter, int mirror, int windowMode,
                             std::function<void()> repaint) override;
    // The frame callback is not kept, so no frame reaches it. Ids come from the same count as
    // those of startRender.
    std::int32_t startDirectRender(const std::string &sinkId,
                                   std::function<void(const render::FrameView &)> onFrame) override;
    void stopRender(std::int32_t rendererId) override;
    // Records the renderer's id and answers false; the target and coordinates are not looked at.
    bool draw(std::int32_t rendererId, render::DrawTarget target, std::int32_t c0, std::int32_t c1, std::int32_t c2,
              std::int32_t c3) override;
    void injectFrame(void *frame) override;
    // Both answer 0.
    int externalRecordingInsertData(const std::int16_t *samples, int sampleCount, int samplingRateHz,
                                    int delayMs) override;
    // Does not touch `length`, so the caller should give it a value first.
    int externalPlayoutGetData(std::int16_t *buffer, int samplingRateHz, int delayMs, int &length) override;

    // The pointer is const, so the controller and the channels it makes write to the same journal
    // for its whole life.
    const std::shared_ptr<tlv::test::CallJournal> journal;
    // May be changed between calls: sinks made earlier stay valid, and numbering goes on where it
    // stopped.
    bool sinksAvailable = true;
    // No video channel is made while false.
    bool videoAvailable = true;
    // Test channels made while true keep their result until told to complete.
    bool holdNetworkTests = false;
    // These hold the last object of each kind and keep it alive, even after the code under test
    // has let it go. They are null until the first is made, and `video` becomes null again when a
    // video channel is refused.
    std::shared_ptr<RecordingAudioChannel> audio;
    std::shared_ptr<RecordingVideoChannel> video;
    std::shared_ptr<RecordingTestChannel> test;
    // A refused sink leaves this at the previous one.
    std::shared_ptr<RecordingVideoSink> lastSink;
    // What the channels were made with.
    std::shared_ptr<comm::MediaTransport> audioTransport;
    // Set by video channels and test channels alike.
    std::shared_ptr<comm::MediaTransport> videoTransport;

private:
    // Gives out the next id and writes "controller.startRender sink-1 -> 0", with `kind` as the
    // operation's name.
    std::int32_t startRenderer(const std::string &kind, const std::string &sinkId);

    // Counts the sinks made, so its value is also the number in the last sink's id.
    int sinksMade_ = 0;
    // Holds the next id to give out. It is not lowered when a renderer stops, so no id is used
    // twice.
    std::int32_t renderersMade_ = 0;
};

}  // namespace tlv::media::test
