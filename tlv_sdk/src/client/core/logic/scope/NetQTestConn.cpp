/*
 * Sets up a single test channel on the video link and runs a measurement over it. setUpMedia has
 * to create the channel before runTest can start it, and the caller's completion is handed on to
 * the channel.
 */
#include "tlv_sdk/src/client/core/logic/scope/NetQTestConn.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"

namespace tlv::logic {

namespace {

// The rate in kbit/s at which the test channel sends.
constexpr int kTestRateKbps = 256;

}  // namespace

NetQTestConn::NetQTestConn(std::shared_ptr<utils::TaskProcessor> taskProcessor, ScopeConnectionParts parts,
                           std::weak_ptr<media::MediaController> mediaController)
    : BaseScopeConnection(std::move(taskProcessor), std::move(parts)), mediaController_(std::move(mediaController)) {}

void NetQTestConn::setUpMedia(const ConnectionDescription& description, const comm::AuthResult& result) {
    TLV_LOG_NOTE("Creating test channel, because empty scopeId specified");
    const auto controller = mediaController_.lock();
    // A controller that is gone does not fail the set-up; testChannel_ just stays null, and the
    // error surfaces later as the exception in runTest.
    if (!controller) {
        TLV_LOG_WARN("MediaController already destroyed");
        return;
    }
    // The channel takes the second ssrc of the sign-in result together with the video link's
    // transport.
    testChannel_ = controller->createTestChannel(result.ssrcs[1], mediaTransport(MEDIA_TYPE_VIDEO), description);
}

void NetQTestConn::runTest(media::TestChannel::Completion completion) {
    if (!testChannel_) {
        throw PluginException("Cannot run the network test as there is no test channel", error_code::kInternal);
    }
    testChannel_->startTest(kTestRateKbps, std::move(completion));
}

}  // namespace tlv::logic
