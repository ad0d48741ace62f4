#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tlv::media {

// Measures the quality of the media path to the streamer on a test connection's video link.
class TestChannel {
public:
    // The quality score, or an error code and message when the test failed.
    using Completion = std::function<void(int score, int errorCode, const std::string& message)>;

    virtual ~TestChannel() = default;

    // Sends at `rateKbps` and reports once through `completion`.
    virtual void runNetworkTest(int rateKbps, Completion completion) = 0;
};

}  // namespace tlv::media
