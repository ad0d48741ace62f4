#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "tlv_sdk/src/client/core/logic/records/MediaTypes.h"
#include "tlv_sdk/src/client/core/media/control/Channel.h"
#include "tlv_sdk/src/client/core/media/control/VideoSink.h"
#include "tlv_sdk/src/client/core/media/control/VideoStreamSettings.h"

namespace tlv::media {

// The video of one scope connection: the local camera and screen sent over the video
// link, and the remote users' camera and screen streams shown in sinks.
class VideoChannel : public Channel {
public:
    // The camera (MEDIA_TYPE_VIDEO) or the screen (MEDIA_TYPE_SCREEN) stopped sending with
    // an error code; called on the channel's own threads.
    using MediaFailureListener = std::function<void(MediaType kind, int code)>;

    virtual void setMediaFailureListener(MediaFailureListener listener) = 0;
    virtual void reconfigure(std::shared_ptr<const VideoStreamSettings> settings) = 0;
    virtual void startCamera() = 0;
    virtual void stopCamera() = 0;
    // The camera is being sent, in either layer.
    virtual bool isPublishing() = 0;
    // `windowId` names the screen or window to share; `nativeWidth` is the width it is sent at.
    virtual void startScreen(const std::string& windowId, int nativeWidth) = 0;
    virtual void stopScreen() = 0;
    // A screen or window is being sent.
    virtual bool isPublishingScreen() = 0;
    // A remote user's camera, sent in two layers, shown in `sink`.
    virtual void addParticipant(std::uint32_t ssrcLayer0, std::uint32_t ssrcLayer1, std::int64_t userId,
                                std::shared_ptr<VideoSink> sink, bool streamerFlag) = 0;
    virtual void removeParticipant(std::uint32_t ssrcLayer0, std::uint32_t ssrcLayer1) = 0;
    virtual void addScreenParticipant(std::uint32_t ssrc, std::int64_t userId, std::shared_ptr<VideoSink> sink,
                                      bool streamerFlag) = 0;
    virtual void removeScreenParticipant(std::uint32_t ssrc) = 0;
    // A remote user who may receive the local video joined or left.
    virtual void addReceiver(std::int64_t userId, bool streamerFlag) = 0;
    virtual void removeReceiver(std::int64_t userId) = 0;
    // Only these users' video is shown.
    virtual void setAllowedSenders(const std::set<std::int64_t>& users) = 0;
};

}  // namespace tlv::media
