#pragma once

#include "tlv_sdk/src/client/core/media/video/FrameWithPartitions.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tlv::test::video_loop {

// Why a loop's pictures did not come through, for a failing test's message: when the sender
// sent key frames and repair packets, when the receiver asked for key frames, what became of
// each key frame and why the decoder refused the frames it refused. Any thread.
class LoopDiagnosis {
public:
    // Every RTP packet the sender sends, RED-wrapped as on the wire.
    void onSent(const std::uint8_t* data, std::size_t length);
    // Every frame the receiver assembled, and whether it gave a picture.
    void onAssembled(const media::video::FrameWithPartitions& frame, bool decoded);
    void onPictureLossIndication();
    std::string describe() const;

private:
    // The decoder's checks, in its order.
    enum Refusal { AfterLostFrame, WaitingForKeyFrame, PartialFrame, DamagedKeyFrame, Undecodable, kRefusals };

    struct KeyFrame {
        int pictureId;
        double sentAt;  // s since the loop started
        const char* fate;
    };

    double now() const;

    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    mutable std::mutex mutex_;
    std::vector<KeyFrame> keyFrames_;  // in sending order
    double firstRepairAt_ = -1;
    std::vector<double> plis_;
    int lastPictureId_ = -1;
    bool waitingForKeyFrame_ = true;
    std::size_t refused_[kRefusals] = {};
};

}  // namespace tlv::test::video_loop
