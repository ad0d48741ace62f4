#pragma once

#include "tlv_sdk/src/client/core/media/video/Packet.h"

#include <cstdint>
#include <functional>

namespace tlv::media::video {

// Reads the RTCP feedback a receiver sends about one outgoing video stream (generic NACK,
// PLI, SLI, FIR) and reports each recognised message to its callback; empty callbacks are
// skipped. Nothing past the end of a packet is read.
class RtcpFeedbackReceiver {
public:
    using NackCallback = std::function<void(std::uint16_t pid, std::uint16_t blp)>;
    using FirCallback = std::function<void(std::uint8_t sequenceNumber)>;
    using PliCallback = std::function<void()>;
    using SliCallback = std::function<void(std::uint16_t first, std::uint16_t number, std::uint8_t pictureId)>;

    // Transport-layer feedback (type 205) of at least 12 bytes; true when handled.
    bool onRtpfb(const Packet& packet);
    // Payload-specific feedback (type 206) of at least 12 bytes; true when handled.
    bool onPsfb(const Packet& packet);

    void setNackCallback(NackCallback callback) { nack_ = std::move(callback); }
    void setFirCallback(FirCallback callback) { fir_ = std::move(callback); }
    void setPliCallback(PliCallback callback) { pli_ = std::move(callback); }
    void setSliCallback(SliCallback callback) { sli_ = std::move(callback); }

private:
    NackCallback nack_;
    FirCallback fir_;
    PliCallback pli_;
    SliCallback sli_;
};

}  // namespace tlv::media::video
