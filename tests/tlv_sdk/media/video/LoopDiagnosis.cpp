/*
 * Collects evidence from both ends of a video loop and turns it into one line of text for a
 * failing test. Sent packets yield the times of key frames and of the first repair packet;
 * assembled frames are matched to those key frames by picture ID, and a refused frame is counted
 * under a single reason. One mutex guards the shared records, as the calls may come from different
 * threads.
 */
#include "tests/tlv_sdk/media/video/LoopDiagnosis.h"

#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtpHeaderExtension.h"
#include "tlv_sdk/src/common/mediapath/vp8/Vp8PayloadDescriptor.h"

#include "tests/tlv_sdk/media/video/VideoStreamConstants.h"

#include <algorithm>
#include <cstdio>

namespace tlv::test::video_loop {
namespace {

constexpr std::size_t kRtpHeaderSize = 12;

std::string seconds(double value) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f s", value);
    return text;
}

}  // namespace

double LoopDiagnosis::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void LoopDiagnosis::onSent(const std::uint8_t* data, std::size_t length) {
    if (utils::rtp::isRtcp(data, length) || length <= kRtpHeaderSize) {
        return;
    }
    const std::size_t red = utils::rtp::getRtpPayloadOffset(data, length);
    if ((data[1] & 0x7F) != video_stream::kRed || red == 0 || red >= length) {
        return;
    }
    // The low seven bits of the RED header byte give the payload type inside; the payload itself
    // is read from the byte after it.
    const std::uint8_t inner = data[red] & 0x7F;
    std::lock_guard<std::mutex> lock(mutex_);
    if (inner == video_stream::kFec && firstRepairAt_ < 0) {
        firstRepairAt_ = now();
    }
    if (inner != video_stream::kVp8) {
        return;
    }
    utils::vp8::PayloadDescriptor descriptor;
    const std::size_t payload = red + 1;
    const std::size_t size = utils::vp8::parsePayloadDescriptor(data + payload, length - payload, descriptor);
    // A VP8 frame begins where partition 0 begins, and a clear lowest bit in the first byte after
    // the descriptor marks a key frame. The length is checked first so that this byte exists.
    const bool keyFrameStart = size != 0 && payload + size < length && descriptor.startOfPartition &&
                               descriptor.partitionIndex == 0 && (data[payload + size] & 0x01) == 0;
    if (keyFrameStart) {
        // The fate stays "lost" unless onAssembled() later reports a key frame with this picture
        // ID.
        keyFrames_.push_back({descriptor.pictureId, now(), "lost"});
    }
}

void LoopDiagnosis::onAssembled(const media::video::FrameWithPartitions& frame, bool decoded) {
    const bool keyFrame = frame.layer == media::video::FrameWithPartitions::kKeyFrameLayer;
    // Picture IDs wrap at their width: with 7 bits the mask is 127, and (127 + 1) & 127 is 0, so 0
    // after 127 is no gap.
    const int mask = (1 << frame.pictureIdBits) - 1;
    std::lock_guard<std::mutex> lock(mutex_);
    // This needs the previous ID, so it comes before lastPictureId_ is overwritten. Key frames are
    // exempt because they refer to no earlier picture.
    const bool afterLostFrame = !keyFrame && lastPictureId_ != -1 && frame.pictureId != ((lastPictureId_ + 1) & mask);
    lastPictureId_ = frame.pictureId;
    // The search runs from the newest entry, because a wrapped ID can stand in the list more than
    // once.
    const auto sent = std::find_if(keyFrames_.rbegin(), keyFrames_.rend(),
                                   [&](const KeyFrame& sentFrame) { return sentFrame.pictureId == frame.pictureId; });
    if (keyFrame && sent != keyFrames_.rend()) {
        sent->fate = decoded ? "decoded" : frame.partial ? "partial" : "refused";
    }
    if (decoded) {
        waitingForKeyFrame_ = false;
        return;
    }
    Refusal why = Undecodable;
    if (afterLostFrame) {
        why = AfterLostFrame;
    } else if (!keyFrame && waitingForKeyFrame_) {
        why = WaitingForKeyFrame;
    } else if (frame.partial) {
        why = PartialFrame;
    } else if (keyFrame) {
        why = DamagedKeyFrame;
    }
    ++refused_[why];
    // From here a delta frame with no gap before it counts as waiting for a key frame, until some
    // frame decodes.
    waitingForKeyFrame_ = true;
}

void LoopDiagnosis::onPictureLossIndication() {
    std::lock_guard<std::mutex> lock(mutex_);
    plis_.push_back(now());
}

std::string LoopDiagnosis::describe() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text = "frames refused: " + std::to_string(refused_[AfterLostFrame]) + " after a lost frame, " +
                       std::to_string(refused_[WaitingForKeyFrame]) + " waiting for a key frame, " +
                       std::to_string(refused_[PartialFrame]) + " partial, " +
                       std::to_string(refused_[DamagedKeyFrame]) + " damaged key frames, " +
                       std::to_string(refused_[Undecodable]) + " undecodable; seconds after the loop was built: key frames sent at";
    for (const KeyFrame& keyFrame : keyFrames_) {
        text += " " + seconds(keyFrame.sentAt) + " (" + keyFrame.fate + ")";
    }
    text += "; picture loss indications at";
    for (const double at : plis_) {
        text += " " + seconds(at);
    }
    return text + "; first repair packet at " + (firstRepairAt_ < 0 ? std::string("none") : seconds(firstRepairAt_));
}

}  // namespace tlv::test::video_loop
