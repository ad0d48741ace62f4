#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace tlv::media::video {

// Writes the picture loss indication a video receiver sends back to the stream's sender.
class RtcpFeedbackSender {
public:
    using SendCallback = std::function<void(const std::uint8_t* data, std::size_t length)>;

    static constexpr std::size_t kPliSize = 12;

    RtcpFeedbackSender(std::uint32_t localSsrc, std::uint32_t remoteSsrc);

    void setSendCallback(SendCallback callback) { send_ = std::move(callback); }
    // Hands the 12 bytes to the send callback; nothing without one.
    void sendPli();

private:
    std::array<std::uint8_t, kPliSize> pli_{};
    const std::uint32_t localSsrc_;
    const std::uint32_t remoteSsrc_;
    SendCallback send_;
};

}  // namespace tlv::media::video
