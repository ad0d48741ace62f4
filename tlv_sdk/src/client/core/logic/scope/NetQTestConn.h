#pragma once

#include <memory>

#include "tlv_sdk/src/client/core/logic/scope/BaseScopeConnection.h"
#include "tlv_sdk/src/client/core/media/control/MediaController.h"

namespace tlv::logic {

// The network-quality test connection: signs in under an empty scope id, brings up both
// media links, and measures the path on one test channel over the video link. It has no
// media of its own and hears no streamer events.
class NetQTestConn : public BaseScopeConnection {
public:
    // Holds the controller weakly: a test does not keep the media alive.
    NetQTestConn(std::shared_ptr<utils::TaskProcessor> taskProcessor, ScopeConnectionParts parts,
                 std::weak_ptr<media::MediaController> mediaController);

    // Starts the measurement; throws PluginException 1006 when no test channel exists (the
    // media controller was gone at set-up).
    void runTest(media::TestChannel::Completion completion);

    std::shared_ptr<comm::StreamerEventListener> createEventsProcessor() override { return nullptr; }

protected:
    void setUpMedia(const ConnectionDescription& description, const comm::AuthResult& result) override;
    void releaseMedia() override { testChannel_.reset(); }

private:
    std::shared_ptr<media::TestChannel> testChannel_;
    std::weak_ptr<media::MediaController> mediaController_;
};

}  // namespace tlv::logic
