#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "tlv_sdk/src/client/core/comm/MediaTransport.h"
#include "tlv_sdk/src/client/core/comm/StreamerCommunicator.h"
#include "tlv_sdk/src/client/core/logic/records/ConnectionDescription.h"
#include "tlv_sdk/src/client/core/media/control/AudioChannel.h"
#include "tlv_sdk/src/client/core/media/control/TestChannel.h"
#include "tlv_sdk/src/client/core/media/control/VideoChannel.h"
#include "tlv_sdk/src/client/core/media/control/VideoSink.h"

namespace tlv::media {

// The engine's owner of the local media; makes the channels of each scope connection and
// the sinks that show remote video.
class MediaController {
public:
    virtual ~MediaController() = default;

    virtual std::shared_ptr<AudioChannel> createAudioChannel(std::uint32_t ssrc,
                                                             std::shared_ptr<comm::MediaTransport> transport,
                                                             std::shared_ptr<comm::StreamerCommunicator> communicator) = 0;
    // `ssrcs`: base layer, second layer, screen.
    virtual std::shared_ptr<VideoChannel> createVideoChannel(std::shared_ptr<AudioChannel> audioChannel,
                                                             const std::array<std::uint32_t, 3>& ssrcs,
                                                             std::shared_ptr<comm::MediaTransport> transport,
                                                             std::shared_ptr<comm::StreamerCommunicator> communicator,
                                                             const logic::ConnectionDescription& description) = 0;
    virtual std::shared_ptr<TestChannel> createTestChannel(std::uint32_t videoSsrc,
                                                           std::shared_ptr<comm::MediaTransport> transport,
                                                           const logic::ConnectionDescription& description) = 0;
    // Null when no sink can be made.
    virtual std::shared_ptr<VideoSink> createVideoSink() = 0;
};

}  // namespace tlv::media
