#include "tlv_sdk/src/client/core/media/audio/VoiceChannelSyncItem.h"

#include "tlv_sdk/src/common/Utils.h"

#include <algorithm>

namespace tlv::media {
namespace {

// A small share of the lag per question: the audio held back shows in the next answers only
// once played, and the lag reported is smoothed.
constexpr std::int64_t kHoldGain = 8;
// Talk suffers from audio held back longer more than it gains from the sync.
constexpr std::int64_t kMaxHoldMicros = 150000;
// The lag the video lip sync reports counts the showing time of the frame (66 ms for a frame
// with none queued after it), and sees this audio without its packet time and transit (about
// 20 ms): so far the audio does not play ahead of the picture handed on, which a renderer
// shows a frame or so later, within the 45 ms by which sound may lead a picture unnoticed.
constexpr std::int64_t kAllowedLagMicros = 80000;

}  // namespace

VoiceChannelSyncItem::VoiceChannelSyncItem(voice::VoEVideoSync& videoSync, int channel, Clock clock)
    : videoSync_(videoSync), channel_(channel), clock_(clock ? std::move(clock) : Clock(&utils::getTimeMicros)) {}

std::int64_t VoiceChannelSyncItem::getPlayoutTime(std::int64_t offset) {
    holdBack(offset);
    int jitterBufferMs = 0;
    int playoutBufferMs = 0;
    if (videoSync_.GetDelayEstimate(channel_, &jitterBufferMs, &playoutBufferMs) != 0) {
        return 0;
    }
    return clock_() - std::int64_t{jitterBufferMs + playoutBufferMs} * 1000;
}

void VoiceChannelSyncItem::holdBack(std::int64_t videoLag) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::int64_t hold =
        std::clamp<std::int64_t>(holdMicros_ + (videoLag - kAllowedLagMicros) / kHoldGain, 0, kMaxHoldMicros);
    if (hold / 1000 != holdMicros_ / 1000) {
        videoSync_.SetLipSyncDelay(channel_, static_cast<int>(hold / 1000));
    }
    holdMicros_ = hold;
}

}  // namespace tlv::media
