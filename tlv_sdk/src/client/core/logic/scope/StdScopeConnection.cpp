/*
 * Drives the audio and video channels of one scope connection: publishing, screen sharing, device
 * changes, channel settings, and remote participants with their video sinks. setUpMedia() creates
 * the channels and releaseMedia() drops them; the published flags outlive that, so a later
 * setUpMedia() can restore what was published. Audio has two flags: audioPublished_ holds what was
 * asked for, audioEnabled_ whether sound may flow, and sending needs both. Callbacks from the
 * channels are posted as tasks instead of changing state where they arrive.
 */
#include "tlv_sdk/src/client/core/logic/scope/StdScopeConnection.h"

#include <boost/algorithm/string/join.hpp>

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"

namespace tlv::logic {

namespace {

constexpr int kDefaultNativeWidth = 640;

// The "nativeWidth" option: absent or negative gives the default.
int nativeWidthOption(const std::map<std::string, std::string>& options) {
    const auto found = options.find("nativeWidth");
    if (found == options.end()) {
        return kDefaultNativeWidth;
    }
    const std::string& text = found->second;
    // Tells how much of the text stoi read: for "640px" it is 3 of 5 characters, which the check
    // below rejects.
    std::size_t parsed = 0;
    int width = 0;
    try {
        width = std::stoi(text, &parsed);
    } catch (const std::logic_error&) {
        // Reached for text without a number and for a number outside the range of int; 0 makes the
        // check below reject both.
        parsed = 0;
    }
    if (parsed == 0 || parsed != text.size()) {
        throw LogicException("Invalid value of the nativeWidth property. Must be integer, got: " + text,
                             error_code::kInvalidArgument);
    }
    // -5 gives 640, while 0 is passed on as 0.
    return width < 0 ? kDefaultNativeWidth : width;
}

// The rest of a settings key after the channel's section.
std::string channelSettingKey(const std::vector<std::string>& keySections) {
    // The sections "video", "a" and "b" give "a.b". At least one section must be there to skip,
    // which channelFor() ensures for both callers.
    return boost::algorithm::join(std::vector<std::string>(keySections.begin() + 1, keySections.end()), ".");
}

[[noreturn]] void throwUnsupportedMediaType(const std::string& mediaType) {
    throw LogicException("Got unsupported media type to publish: " + mediaType, error_code::kInvalidArgument);
}

}  // namespace

StdScopeConnection::StdScopeConnection(std::shared_ptr<utils::TaskProcessor> taskProcessor,
                                       ScopeConnectionParts parts,
                                       std::shared_ptr<media::MediaController> mediaController)
    : BaseScopeConnection(std::move(taskProcessor), std::move(parts)), mediaController_(std::move(mediaController)) {}

void StdScopeConnection::connect(const ConnectionDescription& description, const StreamerEndpoint& endpoint) {
    if (description.recordingTarget) {
        TLV_LOG_ERROR("Refusing to connect to scope " << description.scopeId << " in recording mode");
        throw LogicException("Recording is not supported: connect without a recording target",
                             error_code::kInvalidArgument);
    }
    BaseScopeConnection::connect(description, endpoint);
}

void StdScopeConnection::setUpMedia(const ConnectionDescription& description, const comm::AuthResult& result) {
    // The audio channel comes first because the video channel is created with it. The first SSRC
    // goes to audio and the next three to video, so result.ssrcs must hold at least four.
    audioChannel_ = mediaController_->createAudioChannel(result.ssrcs[0], mediaTransport(MEDIA_TYPE_AUDIO),
                                                         communicator());
    audioChannel_->setMediaIssueListener(issueListenerFor(MEDIA_TYPE_AUDIO));
    videoChannel_ = mediaController_->createVideoChannel(audioChannel_, {result.ssrcs[1], result.ssrcs[2], result.ssrcs[3]},
                                                         mediaTransport(MEDIA_TYPE_VIDEO), communicator(), description);
    if (videoChannel_) {
        // The channel's threads report; the published flags change on the task processor only.
        videoChannel_->setMediaFailureListener([post = poster()](MediaType kind, int code) {
            post([kind, code](BaseScopeConnection& self) { static_cast<StdScopeConnection&>(self).onMediaFailure(kind, code); });
        });
        videoChannel_->setMediaIssueListener(issueListenerFor(MEDIA_TYPE_VIDEO));
    }
    // Set by releaseMedia(): these channels replace earlier ones, so the flags from before decide
    // what starts, not the autopublish options alone.
    if (mediaReleased_) {
        mediaReleased_ = false;
        restorePublished(description);
        return;
    }
    // With audio off nothing starts here, but audioPublished_ still takes the autopublish value
    // below, so enableAudio() can start the sending later.
    if (audioEnabled_) {
        audioChannel_->startPlayout();
        if (description.autopublishAudio) {
            audioChannel_->startSending();
        }
    }
    if (description.autopublishVideo && videoChannel_) {
        videoChannel_->startCamera();
    }
    // The sign-in already told the streamer what is published; without a video channel the
    // camera it announced is not coming.
    audioPublished_ = description.autopublishAudio;
    videoPublished_ = description.autopublishVideo && videoChannel_;
    if (description.autopublishVideo && !videoChannel_) {
        sendMediaState();
    }
}

// Starts the new channels according to the flags left from the previous ones. Without a new video
// channel the camera and screen flags are cleared, so later calls do not take them for published.
void StdScopeConnection::restorePublished(const ConnectionDescription& description) {
    if (audioEnabled_) {
        audioChannel_->startPlayout();
        if (audioPublished_) {
            audioChannel_->startSending();
        }
    }
    if (videoPublished_) {
        videoPublished_ = static_cast<bool>(videoChannel_);
        if (videoChannel_) {
            videoChannel_->startCamera();
        }
    }
    if (screenPublished_) {
        screenPublished_ = static_cast<bool>(videoChannel_);
        if (videoChannel_) {
            // startScreenSharing() stores the options only after windowId was found and the width
            // was parsed, so neither step fails here.
            videoChannel_->startScreen(screenOptions_.at("windowId"), nativeWidthOption(screenOptions_));
        }
    }
    // The sign-in announced only the autopublish flags.
    const bool audioSending = audioPublished_ && audioEnabled_;
    // Sends only when the real state differs from the announced one. With audio published but
    // switched off and autopublishAudio set, audioSending is false against an announced true, so a
    // correction goes out. A shared screen always needs one.
    if (audioSending != description.autopublishAudio || videoPublished_ != description.autopublishVideo ||
        screenPublished_) {
        communicator()->sendMediaState(audioSending, videoPublished_, screenPublished_);
    }
}

media::Channel::MediaIssueListener StdScopeConnection::issueListenerFor(MediaType mediaType) {
    return [post = poster(), mediaType](bool active, QualityIssueType issue, const std::string& message) {
        // The message is copied into the task, as the string behind the reference need not outlive
        // the callback.
        post([mediaType, active, issue, message](BaseScopeConnection& self) {
            static_cast<StdScopeConnection&>(self).reportToListener(
                [&self, mediaType, active, issue, &message](ScopeEventsListener& listener) {
                    listener.onMediaIssue(self.scopeId(), mediaType, active, issue, message, std::nullopt);
                },
                false);
        });
    };
}

void StdScopeConnection::releaseMedia() {
    // The published flags and screenOptions_ stay as they are: restorePublished() reads them when
    // new channels are set up.
    mediaReleased_ = true;
    audioChannel_.reset();
    videoChannel_.reset();
    sinks_.clear();
}

// Clears the flag of the failed medium first, so the state sent next already shows it as off.
void StdScopeConnection::onMediaFailure(MediaType kind, int code) {
    switch (kind) {
    case MEDIA_TYPE_AUDIO:
        audioPublished_ = false;
        break;
    case MEDIA_TYPE_VIDEO:
        videoPublished_ = false;
        break;
    case MEDIA_TYPE_SCREEN:
        screenPublished_ = false;
        break;
    }
    if (communicator()) {
        try {
            sendMediaState();
        } catch (const StratelException& error) {
            // The management link may have ended with its close not handled yet: the
            // application hears of the failure all the same.
            TLV_LOG_WARN("Cannot send the media state after a media failure: " << error.what());
        }
    }
    BaseScopeConnection::onMediaFailure(kind, code);
}

void StdScopeConnection::requireConnected(const char* operation) const {
    if (!isConnected()) {
        throwNotConnected(std::string("tlv::logic::StdScopeConnection::") + operation);
    }
}

void StdScopeConnection::requireVideoChannel(const char* mediaType) const {
    // The media controller may give a scope no video channel.
    if (!videoChannel_) {
        throw LogicException(std::string("Cannot publish ") + mediaType + ": the scope has no video channel",
                             error_code::kInvalidState);
    }
}

void StdScopeConnection::sendMediaState() {
    communicator()->sendMediaState(audioPublished_, videoPublished_, screenPublished_);
}

void StdScopeConnection::publishAudio() {
    requireConnected("publishAudio");
    if (audioPublished_) {
        TLV_LOG_WARN("Trying to publish already published audio. Skipping");
        return;
    }
    audioPublished_ = true;
    // With audio off the uplink waits for enableAudio.
    if (audioEnabled_) {
        audioChannel_->startSending();
        sendMediaState();
    }
}

void StdScopeConnection::publishVideo() {
    requireConnected("publishVideo");
    if (videoPublished_) {
        TLV_LOG_WARN("Trying to publish already published video. Skipping");
        return;
    }
    requireVideoChannel("video");
    // Started before the flag is set: if this throws, video stays unpublished and nothing is
    // announced.
    videoChannel_->startCamera();
    videoPublished_ = true;
    sendMediaState();
}

void StdScopeConnection::unpublishAudio() {
    requireConnected("unpublishAudio");
    if (!audioPublished_) {
        TLV_LOG_WARN("Trying to unpublish audio while audio isn't published. Skipping");
        return;
    }
    // Pushed before the sending stops, so the statistics gathered up to now are still read and
    // sent. A connection may have no stats publisher.
    if (statsPublisher()) {
        statsPublisher()->pushStatsToStreamer();
    }
    audioPublished_ = false;
    // With audio off nothing is being sent, so clearing the flag is enough; enableAudio() will
    // then not start the uplink.
    if (audioEnabled_) {
        audioChannel_->stopSending();
        sendMediaState();
    }
}

void StdScopeConnection::unpublishVideo() {
    requireConnected("unpublishVideo");
    if (!videoPublished_) {
        TLV_LOG_WARN("Trying to unpublish video while video isn't published. Skipping");
        return;
    }
    if (statsPublisher()) {
        statsPublisher()->pushStatsToStreamer();
    }
    videoChannel_->stopCamera();
    videoPublished_ = false;
    sendMediaState();
}

// The options matter to the screen only; audio and video ignore them.
void StdScopeConnection::publish(const std::string& mediaType, const std::map<std::string, std::string>& options) {
    requireConnected("publish");
    if (mediaType == "screen") {
        startScreenSharing(options);
    } else if (mediaType == "audio") {
        publishAudio();
    } else if (mediaType == "video") {
        publishVideo();
    } else {
        throwUnsupportedMediaType(mediaType);
    }
}

void StdScopeConnection::unpublish(const std::string& mediaType) {
    requireConnected("unpublish");
    if (mediaType == "screen") {
        stopScreenSharing();
    } else if (mediaType == "audio") {
        unpublishAudio();
    } else if (mediaType == "video") {
        unpublishVideo();
    } else {
        throwUnsupportedMediaType(mediaType);
    }
}

void StdScopeConnection::startScreenSharing(const std::map<std::string, std::string>& options) {
    // A repeated publish of audio or video is logged and skipped, but a second screen start is an
    // error, as its options may differ from the running session's.
    if (screenPublished_) {
        TLV_LOG_WARN("Got a request to publish screen, but the screen sharing is already started. Reporting an error.");
        throw LogicException(
            "The screen sharing is already started. Stop the pending session first (using unpublish) to restart it "
            "with different configuration.",
            error_code::kScreenSharingAlreadyStarted);
    }
    const auto windowId = options.find("windowId");
    if (windowId == options.end()) {
        throw LogicException("Id of window to share not define. Set it using windowId parameter",
                             error_code::kInvalidArgument);
    }
    requireVideoChannel("screen");
    // The width is parsed before startScreen() is entered, so a bad value throws with nothing
    // started and no flag changed.
    videoChannel_->startScreen(windowId->second, nativeWidthOption(options));
    // Kept for restorePublished(), which starts the screen again from them.
    screenOptions_ = options;
    screenPublished_ = true;
    sendMediaState();
}

void StdScopeConnection::stopScreenSharing() {
    if (!screenPublished_) {
        TLV_LOG_WARN("Trying to stop not published screen sharing session  within scope: " << scopeId());
        return;
    }
    // The streamer hears of the end before the capture stops, the reverse of unpublishVideo().
    screenPublished_ = false;
    sendMediaState();
    videoChannel_->stopScreen();
}

void StdScopeConnection::reconfigureVideo(std::shared_ptr<const media::VideoStreamSettings> settings) {
    // Without a channel the settings are not kept for a later one.
    if (videoChannel_) {
        videoChannel_->reconfigure(std::move(settings));
    }
}

void StdScopeConnection::audioCaptureDeviceChanged() {
    if (audioChannel_) {
        audioChannel_->captureDeviceChanged();
    }
}

void StdScopeConnection::audioOutputDeviceChanged() {
    if (audioChannel_) {
        audioChannel_->outputDeviceChanged();
    }
}

void StdScopeConnection::enableAudio() {
    if (audioEnabled_) {
        return;
    }
    // Before the channels exist only the flag changes; setUpMedia() reads it once it has created
    // them.
    if (audioChannel_) {
        if (audioPublished_) {
            audioChannel_->startSending();
            communicator()->sendMediaState(true, videoPublished_, screenPublished_);
        }
        audioChannel_->startPlayout();
    }
    audioEnabled_ = true;
}

void StdScopeConnection::disableAudio() {
    if (!audioEnabled_) {
        return;
    }
    if (audioChannel_) {
        audioChannel_->stopPlayout();
        // Still published: enableAudio sends it again.
        if (audioPublished_) {
            audioChannel_->stopSending();
            // An explicit false, because audioPublished_ stays true and sendMediaState() would
            // announce that value.
            communicator()->sendMediaState(false, videoPublished_, screenPublished_);
        }
    }
    audioEnabled_ = false;
}

void StdScopeConnection::setAllowedSenders(const std::set<std::int64_t>& users, MediaType mediaType) {
    // The base class gets each call, even when there is no channel here to apply it to.
    BaseScopeConnection::setAllowedSenders(users, mediaType);
    if (mediaType == MEDIA_TYPE_VIDEO && videoChannel_) {
        videoChannel_->setAllowedSenders(users);
    } else if (mediaType == MEDIA_TYPE_AUDIO && audioChannel_) {
        audioChannel_->setAllowedSenders(users);
    }
}

// Picks the channel by the first section. Two sections are the minimum, as the rest forms the key
// within the channel: "audio" alone is refused. A known name also fails while its channel does not
// exist.
media::Channel& StdScopeConnection::channelFor(const std::vector<std::string>& keySections) {
    if (keySections.size() < 2) {
        throw LogicException("Parameter key is empty", error_code::kInvalidArgument);
    }
    if (keySections[0] == "audio" && audioChannel_) {
        return *audioChannel_;
    }
    if (keySections[0] == "video" && videoChannel_) {
        return *videoChannel_;
    }
    throw LogicException(
        "Key must begin with 'audio' or 'video' And channels must be initialized. Got " + keySections[0],
        error_code::kInvalidArgument);
}

void StdScopeConnection::setCustomValue(const std::vector<std::string>& keySections, const std::string& value) {
    channelFor(keySections).setCustomValue(channelSettingKey(keySections), value);
}

std::string StdScopeConnection::getCustomValue(const std::vector<std::string>& keySections) {
    return channelFor(keySections).getCustomValue(channelSettingKey(keySections));
}

void StdScopeConnection::addRemoteUser(const UserEvent& user) {
    if (videoChannel_) {
        videoChannel_->addReceiver(user.userId, user.streamerFlag);
    }
}

void StdScopeConnection::removeRemoteUser(const UserEvent& user) {
    if (videoChannel_) {
        videoChannel_->removeReceiver(user.userId);
    }
}

void StdScopeConnection::addRemoteAudio(UserEvent& user) {
    if (audioChannel_) {
        // The current audio state goes along, so a participant who joins while audio is off is
        // added with false.
        audioChannel_->addParticipant(user.ssrcs[0], user.userId, audioEnabled_);
    }
}

void StdScopeConnection::removeRemoteAudio(const UserEvent& user) {
    if (audioChannel_) {
        audioChannel_->removeParticipant(user.ssrcs[0]);
    }
}

// Creates a sink, writes its id into the user event through sinkId and keeps the sink under its
// SSRC. On failure sinkId and sinks_ stay unchanged and the callers add no participant. A second
// sink for the same SSRC replaces the first in the map.
std::shared_ptr<media::VideoSink> StdScopeConnection::addSink(std::uint32_t ssrc, std::string& sinkId) {
    auto sink = mediaController_->createVideoSink();
    if (!sink) {
        TLV_LOG_ERROR("Unable to create a video sink");
        return nullptr;
    }
    sinkId = sink->id();
    sinks_[ssrc] = sink;
    // Set before the callers hand the sink to the channel, so the listener is in place when frames
    // start to arrive.
    if (const auto listener = frameResizeListener()) {
        sink->setFrameResizeListener(listener);
    }
    return sink;
}

// Drops only the reference in sinks_; a missing entry is logged, and the callers still remove the
// participant from the channel.
void StdScopeConnection::removeSink(const char* kind, const UserEvent& user, std::uint32_t ssrc) {
    if (sinks_.erase(ssrc) == 0) {
        TLV_LOG_WARN(kind << " video sink for user: " << user.userId << ", SSRC = " << ssrc << " is not found");
    }
}

void StdScopeConnection::addRemoteCameraSink(UserEvent& user) {
    if (!videoChannel_) {
        return;
    }
    // The sink is stored under ssrcs[1] alone, though the participant is added with ssrcs[1] and
    // ssrcs[2]; removal has to use the same key.
    if (auto sink = addSink(user.ssrcs[1], user.videoSinkId)) {
        videoChannel_->addParticipant(user.ssrcs[1], user.ssrcs[2], user.userId, std::move(sink), user.streamerFlag);
    }
}

void StdScopeConnection::removeRemoteCameraSink(const UserEvent& user) {
    if (!videoChannel_) {
        return;
    }
    removeSink("Camera", user, user.ssrcs[1]);
    videoChannel_->removeParticipant(user.ssrcs[1], user.ssrcs[2]);
}

void StdScopeConnection::addRemoteScreenSink(UserEvent& user) {
    if (!videoChannel_) {
        return;
    }
    // The screen is keyed by ssrcs[3], so one user can have a camera and a screen sink side by
    // side in sinks_.
    if (auto sink = addSink(user.ssrcs[3], user.screenSinkId)) {
        videoChannel_->addScreenParticipant(user.ssrcs[3], user.userId, std::move(sink), user.streamerFlag);
    }
}

void StdScopeConnection::removeRemoteScreenSink(const UserEvent& user) {
    if (!videoChannel_) {
        return;
    }
    removeSink("Screen", user, user.ssrcs[3]);
    videoChannel_->removeScreenParticipant(user.ssrcs[3]);
}

}  // namespace tlv::logic
