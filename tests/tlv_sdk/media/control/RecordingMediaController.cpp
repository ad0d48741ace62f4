/*
 * Turns calls on the media doubles into lines of a shared journal, and plays issues, failures and
 * test results back to the code that listens for them. A line names the object by its prefix and
 * carries the arguments a test is likely to compare; the others are dropped. Listeners are stored
 * under a mutex, taken out under it and called after it is released, so a listener may call back
 * into its channel. The controller hands its journal to the channels it makes and keeps the last
 * of each kind for the test. No media flows: transports are just stored, and frame and repaint
 * callbacks are not called.
 */
#include "tests/tlv_sdk/media/control/RecordingMediaController.h"

#include "tlv_sdk/src/common/StratelException.h"

#include <sstream>

namespace tlv::media::test {

namespace {

// Puts a space before every id, so the result can be appended directly to an operation's name. The
// set keeps ids in ascending order: 3 and 1 give " 1 3", and an empty set gives an empty text.
std::string joined(const std::set<std::int64_t> &users)
{
    std::ostringstream text;
    for (const std::int64_t user : users)
        text << " " << user;
    return text.str();
}

// A null sink is a valid argument here and reads "none" in the journal.
std::string sinkText(const std::shared_ptr<VideoSink> &sink) { return sink ? sink->id() : std::string("none"); }

}  // namespace

void RecordingAudioChannel::setMediaIssueListener(MediaIssueListener listener)
{
    // Guards against raiseIssue, which may read the listener on another thread at the same moment.
    std::lock_guard<std::mutex> lock(mutex_);
    issueListener_ = std::move(listener);
}

void RecordingAudioChannel::raiseIssue(bool active, QualityIssueType issue, const std::string &message)
{
    // The listener is copied under the lock and called outside it. The mutex is not recursive, so
    // a listener that set a new listener from inside the call would otherwise deadlock.
    MediaIssueListener listener;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        listener = issueListener_;
    }
    // A listener must have been set before an issue is raised.
    listener(active, issue, message);
}

void RecordingAudioChannel::onMediaEvent(const comm::MediaEventInfo &event)
{
    // Records the event's type as a number; the other contents of the event do not reach the
    // journal.
    add("onMediaEvent type=" + std::to_string(event.type));
}

void RecordingAudioChannel::setCustomValue(const std::string &key, const std::string &)
{
    // The audio double accepts no setting at all: any key throws, and nothing is journaled.
    throw logic::LogicException("Current class instance is not configured to work with passed parameter type: " + key,
                                error_code::kInvalidArgument);
}

std::string RecordingAudioChannel::getCustomValue(const std::string &key)
{
    // Reading fails in the same way as writing, with the key in the message.
    throw logic::LogicException("Current class instance is not configured to work with passed parameter type: " + key,
                                error_code::kInvalidArgument);
}

void RecordingAudioChannel::measureSpeechActivity(bool enabled)
{
    add(std::string("measureSpeechActivity ") + (enabled ? "on" : "off"));
}

void RecordingAudioChannel::addParticipant(std::uint32_t ssrc, std::int64_t userId, bool playing)
{
    // The ssrc is written in decimal, so 0x200 with user 42 reads "audio.addParticipant 512
    // user=42 playing".
    add("addParticipant " + std::to_string(ssrc) + " user=" + std::to_string(userId) + (playing ? " playing" : " muted"));
}

void RecordingAudioChannel::removeParticipant(std::uint32_t ssrc) { add("removeParticipant " + std::to_string(ssrc)); }

void RecordingAudioChannel::setAllowedSenders(const std::set<std::int64_t> &users)
{
    // An empty set leaves the bare operation name, which tells "nobody allowed" from a call that
    // was not made.
    add("setAllowedSenders" + joined(users));
}

void RecordingVideoChannel::setMediaIssueListener(MediaIssueListener listener)
{
    std::lock_guard<std::mutex> lock(mutex_);
    issueListener_ = std::move(listener);
}

void RecordingVideoChannel::setMediaFailureListener(MediaFailureListener listener)
{
    std::lock_guard<std::mutex> lock(mutex_);
    failureListener_ = std::move(listener);
}

// Works as raiseIssue does for audio: copy the listener under the lock, then call it on the
// caller's thread with the lock released. A listener must have been set before.
void RecordingVideoChannel::failMedia(MediaType kind, int code)
{
    MediaFailureListener listener;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        listener = failureListener_;
    }
    listener(kind, code);
}

void RecordingVideoChannel::onMediaEvent(const comm::MediaEventInfo &event)
{
    add("onMediaEvent type=" + std::to_string(event.type));
}

void RecordingVideoChannel::setCustomValue(const std::string &key, const std::string &value)
{
    // Journaled before it is stored; setting a key again replaces its value but adds another line.
    add("setCustomValue " + key + "=" + value);
    settings_[key] = value;
}

std::string RecordingVideoChannel::getCustomValue(const std::string &key)
{
    // Looks the key up with find, because operator[] would add an empty entry and make an unknown
    // key readable the next time. Reads are not journaled.
    const auto found = settings_.find(key);
    if (found == settings_.end())
        throw logic::LogicException("No such setting: " + key, error_code::kInvalidArgument);
    return found->second;
}

void RecordingVideoChannel::reconfigure(std::shared_ptr<const VideoStreamSettings> settings)
{
    // Needs settings that are not null. Only the size limits are written, as in "video.reconfigure
    // 640x480".
    add("reconfigure " + std::to_string(settings->maxWidth) + "x" + std::to_string(settings->maxHeight));
}

void RecordingVideoChannel::startScreen(const std::string &windowId, int nativeWidth)
{
    // An empty window id leaves two spaces in a row before the width, which an expected line has
    // to contain as well.
    add("startScreen " + windowId + " " + std::to_string(nativeWidth));
    screen_ = true;
}

void RecordingVideoChannel::addParticipant(std::uint32_t ssrcLayer0, std::uint32_t ssrcLayer1, std::int64_t userId,
                                           std::shared_ptr<VideoSink> sink, bool streamerFlag)
{
    // Layers 10 and 11 of user 42 with sink "sink-1" and the flag set read "video.addParticipant
    // 10 11 user=42 sink-1 flag". Without the flag the line simply ends after the sink.
    add("addParticipant " + std::to_string(ssrcLayer0) + " " + std::to_string(ssrcLayer1) + " user=" +
        std::to_string(userId) + " " + sinkText(sink) + (streamerFlag ? " flag" : ""));
}

void RecordingVideoChannel::removeParticipant(std::uint32_t ssrcLayer0, std::uint32_t ssrcLayer1)
{
    add("removeParticipant " + std::to_string(ssrcLayer0) + " " + std::to_string(ssrcLayer1));
}

void RecordingVideoChannel::addScreenParticipant(std::uint32_t ssrc, std::int64_t userId, std::shared_ptr<VideoSink> sink,
                                                 bool streamerFlag)
{
    add("addScreenParticipant " + std::to_string(ssrc) + " user=" + std::to_string(userId) + " " + sinkText(sink) +
        (streamerFlag ? " flag" : ""));
}

void RecordingVideoChannel::removeScreenParticipant(std::uint32_t ssrc)
{
    add("removeScreenParticipant " + std::to_string(ssrc));
}

void RecordingVideoChannel::addReceiver(std::int64_t userId, bool streamerFlag)
{
    add("addReceiver " + std::to_string(userId) + (streamerFlag ? " flag" : ""));
}

void RecordingVideoChannel::removeReceiver(std::int64_t userId) { add("removeReceiver " + std::to_string(userId)); }

void RecordingVideoChannel::setAllowedSenders(const std::set<std::int64_t> &users)
{
    add("setAllowedSenders" + joined(users));
}

void RecordingTestChannel::startTest(int rateKbps, Completion completion)
{
    // Written before the result is given, so the line stands ahead of anything the completion
    // itself journals.
    journal_->add("test.startTest " + std::to_string(rateKbps));
    if (holdResult) {
        std::lock_guard<std::mutex> lock(mutex_);
        // There is room for one held result: a second start while holding replaces the first
        // completion, which is then not called.
        held_ = std::move(completion);
        return;
    }
    // Runs on the caller's thread before startTest returns, so the caller must be ready for its
    // result at that point.
    completion(4, 0, "");
}

void RecordingTestChannel::complete(int score, int errorCode, const std::string &message)
{
    Completion completion;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Moved out under the lock and called after it, so that a completion may start another
        // held test, which takes the same lock.
        completion = std::move(held_);
    }
    if (completion)
        completion(score, errorCode, message);
}

std::shared_ptr<AudioChannel> RecordingMediaController::createAudioChannel(
    std::uint32_t ssrc, std::shared_ptr<comm::MediaTransport> transport, std::shared_ptr<comm::StreamerCommunicator>)
{
    journal->add("controller.createAudioChannel " + std::to_string(ssrc));
    // Kept so that a test can compare it with, or use, the transport the channel was asked to work
    // on.
    audioTransport = std::move(transport);
    // Replaces the previous audio channel in the field; one made earlier lives on only with its
    // other holders.
    audio = std::make_shared<RecordingAudioChannel>(journal);
    return audio;
}

std::shared_ptr<VideoChannel> RecordingMediaController::createVideoChannel(
    std::shared_ptr<AudioChannel> audioChannel, const std::array<std::uint32_t, 3> &ssrcs,
    std::shared_ptr<comm::MediaTransport> transport, std::shared_ptr<comm::StreamerCommunicator>,
    const logic::ConnectionDescription &)
{
    // "with audio" means that the channel passed in is the last one made here; an earlier audio
    // channel reads "without audio".
    journal->add("controller.createVideoChannel " + std::to_string(ssrcs[0]) + " " + std::to_string(ssrcs[1]) + " " +
                 std::to_string(ssrcs[2]) + (audioChannel == audio ? " with audio" : " without audio"));
    videoTransport = std::move(transport);
    // The call is journaled and the transport stored even when no channel is made, so a test can
    // check the attempt as well as the handling of null.
    video = videoAvailable ? std::make_shared<RecordingVideoChannel>(journal) : nullptr;
    return video;
}

std::shared_ptr<TestChannel> RecordingMediaController::createTestChannel(std::uint32_t videoSsrc,
                                                                          std::shared_ptr<comm::MediaTransport> transport,
                                                                          const logic::ConnectionDescription &)
{
    journal->add("controller.createTestChannel " + std::to_string(videoSsrc));
    // A test channel shares this field with the video channel, so whichever was made last decides
    // what it holds.
    videoTransport = std::move(transport);
    test = std::make_shared<RecordingTestChannel>(journal);
    // The switch is copied at creation. Changing holdNetworkTests later affects the next channel,
    // not this one.
    test->holdResult = holdNetworkTests;
    return test;
}

std::shared_ptr<VideoSink> RecordingMediaController::createVideoSink()
{
    // A refused sink uses up no number and leaves lastSink as it was.
    if (!sinksAvailable) {
        journal->add("controller.createVideoSink none");
        return nullptr;
    }
    // Counted up before use, so the first sink is "sink-1".
    lastSink = std::make_shared<RecordingVideoSink>("sink-" + std::to_string(++sinksMade_));
    journal->add("controller.createVideoSink " + lastSink->id());
    return lastSink;
}

void RecordingMediaController::notifyListeners(int value)
{
    journal->add("controller.notifyListeners " + std::to_string(value));
}

void RecordingMediaController::monitorMicActivity(bool enable)
{
    journal->add(std::string("controller.monitorMicActivity ") + (enable ? "on" : "off"));
}

std::int32_t RecordingMediaController::startRenderer(const std::string &kind, const std::string &sinkId)
{
    // One counter serves both kinds of renderer: a startRender and then a startDirectRender get 0
    // and 1. The sink id is not checked, so an unknown one gets a renderer id too.
    const std::int32_t id = renderersMade_++;
    journal->add("controller." + kind + " " + sinkId + " -> " + std::to_string(id));
    return id;
}

std::int32_t RecordingMediaController::startRender(const std::string &sinkId, const std::string &, int, int,
                                                   std::function<void()>)
{
    // The filter, the modes and the repaint callback are ignored; the journal shows the sink and
    // the new id.
    return startRenderer("startRender", sinkId);
}

std::int32_t RecordingMediaController::startDirectRender(const std::string &sinkId,
                                                         std::function<void(const render::FrameView &)>)
{
    return startRenderer("startDirectRender", sinkId);
}

void RecordingMediaController::stopRender(std::int32_t rendererId)
{
    // Any id is accepted and recorded, whether or not it was given out.
    journal->add("controller.stopRender " + std::to_string(rendererId));
}

bool RecordingMediaController::draw(std::int32_t rendererId, render::DrawTarget, std::int32_t, std::int32_t,
                                    std::int32_t, std::int32_t)
{
    journal->add("controller.draw " + std::to_string(rendererId));
    // Nothing is painted, so the answer is false for every renderer.
    return false;
}

void RecordingMediaController::injectFrame(void *) { journal->add("controller.injectFrame"); }

int RecordingMediaController::externalRecordingInsertData(const std::int16_t *, int sampleCount, int, int)
{
    journal->add("controller.externalRecordingInsertData " + std::to_string(sampleCount));
    return 0;
}

int RecordingMediaController::externalPlayoutGetData(std::int16_t *, int, int, int &)
{
    // Leaves both the buffer and the length untouched, so the caller sees the values it passed in.
    journal->add("controller.externalPlayoutGetData");
    return 0;
}

}  // namespace tlv::media::test
