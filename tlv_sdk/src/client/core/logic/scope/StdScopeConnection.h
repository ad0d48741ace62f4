#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tlv_sdk/src/client/core/logic/scope/BaseScopeConnection.h"
#include "tlv_sdk/src/client/core/media/control/MediaController.h"

namespace tlv::logic {

// The regular scope connection: real audio and video channels over the two media links,
// the local microphone, camera and screen published on request, and the remote users'
// participants and video sinks attached as they come and go.
class StdScopeConnection : public BaseScopeConnection {
public:
    StdScopeConnection(std::shared_ptr<utils::TaskProcessor> taskProcessor, ScopeConnectionParts parts,
                       std::shared_ptr<media::MediaController> mediaController);

    // Refuses a description with a recording target (LogicException 1002) before anything starts.
    void connect(const ConnectionDescription& description, const StreamerEndpoint& endpoint) override;

    void publishAudio() override;
    void publishVideo() override;
    void unpublishAudio() override;
    void unpublishVideo() override;
    void publish(const std::string& mediaType, const std::map<std::string, std::string>& options) override;
    void unpublish(const std::string& mediaType) override;
    void reconfigureVideo(std::shared_ptr<const media::VideoStreamSettings> settings) override;
    void audioCaptureDeviceChanged() override;
    void audioOutputDeviceChanged() override;
    void enableAudio() override;
    void disableAudio() override;
    void setAllowedSenders(const std::set<std::int64_t>& users, MediaType mediaType) override;
    // The first section names the channel ("audio" or "video"), the rest its setting.
    void setCustomValue(const std::vector<std::string>& keySections, const std::string& value) override;
    std::string getCustomValue(const std::vector<std::string>& keySections) override;

    std::shared_ptr<media::AudioChannel> getAudioChannel() const override { return audioChannel_; }
    std::shared_ptr<media::VideoChannel> getVideoChannel() const override { return videoChannel_; }

    void addRemoteUser(const UserEvent& user) override;
    void removeRemoteUser(const UserEvent& user) override;
    void addRemoteAudio(UserEvent& user) override;
    void removeRemoteAudio(const UserEvent& user) override;
    void addRemoteCameraSink(UserEvent& user) override;
    void removeRemoteCameraSink(const UserEvent& user) override;
    void addRemoteScreenSink(UserEvent& user) override;
    void removeRemoteScreenSink(const UserEvent& user) override;

protected:
    void setUpMedia(const ConnectionDescription& description, const comm::AuthResult& result) override;
    void releaseMedia() override;
    // Clears the medium's published flag and tells the streamer before the listener.
    void onMediaFailure(MediaType kind, int code) override;

private:
    // Throws LogicException 1001 naming the operation in full while not connected.
    void requireConnected(const char* operation) const;
    // Throws LogicException 1001 when the scope has no video channel to publish `mediaType` on.
    void requireVideoChannel(const char* mediaType) const;
    // After a reconnection: starts again what was published before and tells the streamer
    // where that differs from the sign-in's autopublish flags.
    void restorePublished(const ConnectionDescription& description);
    void startScreenSharing(const std::map<std::string, std::string>& options);
    void stopScreenSharing();
    void sendMediaState();
    // The listener hears the channel's quality problems on the task processor.
    media::Channel::MediaIssueListener issueListenerFor(MediaType mediaType);
    std::shared_ptr<media::VideoSink> addSink(std::uint32_t ssrc, std::string& sinkId);
    void removeSink(const char* kind, const UserEvent& user, std::uint32_t ssrc);
    media::Channel& channelFor(const std::vector<std::string>& keySections);

    std::shared_ptr<media::AudioChannel> audioChannel_;
    std::shared_ptr<media::VideoChannel> videoChannel_;
    bool audioPublished_ = false;
    bool videoPublished_ = false;
    bool screenPublished_ = false;
    bool audioEnabled_ = true;
    // Media were released by a disconnect: the next set-up is a reconnection.
    bool mediaReleased_ = false;
    std::map<std::string, std::string> screenOptions_;
    std::shared_ptr<media::MediaController> mediaController_;
    // The remote users' camera and screen sinks by the stream's SSRC.
    std::map<std::uint64_t, std::shared_ptr<media::VideoSink>> sinks_;
};

}  // namespace tlv::logic
