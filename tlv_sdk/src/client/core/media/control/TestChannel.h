#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tlv_sdk/src/client/core/media/control/VideoChannel.h"

namespace tlv::media {

// Measures the quality of the media path to the streamer on a test connection's video link.
// A video channel, so that the scope layer holds it as one; apart from the test its video
// operations do (almost) nothing.
class TestChannel : public VideoChannel {
public:
    // The quality score, or an error code and message when the test failed.
    using Completion = std::function<void(int score, int errorCode, const std::string& message)>;

    // Sends at `rateKbps` and reports once through `completion`.
    virtual void startTest(int rateKbps, Completion completion) = 0;
};

}  // namespace tlv::media
