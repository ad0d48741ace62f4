/*
 * Turns 10 ms capture frames into Opus RTP packets. Frames collect in a pending buffer until 20 ms
 * are there, then are encoded and handed to the packetizer with their combined level and voice
 * flag.
 */
#include "tlv_sdk/voice/core/SendStream.h"

#include "tlv_sdk/voice/core/CodecTable.h"

#include <algorithm>

namespace tlv::voice {

SendStream::SendStream(const CodecInst& codec, std::uint32_t ssrc, AudioRtpPacketizer::PacketSender rtpSender)
    : encoder_(std::make_unique<OpusFrameEncoder>(static_cast<int>(codec.channels), codec.rate)),
      packetizer_(std::make_unique<AudioRtpPacketizer>(static_cast<std::uint8_t>(codec.pltype), ssrc,
                                                       std::move(rtpSender))) {
    pending_.reserve(kOpusFrameSamples);
}

void SendStream::restart() {
    // Audio from before the break must not share a packet with audio after it; emptying the buffer
    // also makes the next frame set level and voice flag afresh.
    pending_.clear();
    packetizer_->markTalkSpurt();
}

void SendStream::onFrame(const std::vector<std::int16_t>& frame, bool voice, std::uint8_t levelDbov,
                         std::int64_t captureMicros) {
    // The packet's level and voice flag cover both of its 10 ms halves: the louder one counts.
    voice_ = pending_.empty() ? voice : (voice_ || voice);
    // The level is in -dBov, so the smaller number is louder: 30 and 50 give 30.
    levelDbov_ = pending_.empty() ? levelDbov : std::min(levelDbov_, levelDbov);
    pending_.insert(pending_.end(), frame.begin(), frame.end());
    if (pending_.size() < kOpusFrameSamples) {
        return;
    }
    // Reached on the second frame, 480 + 480 = 960 samples, so the capture time sent below is that
    // of the second half.
    const std::vector<std::uint8_t> payload = encoder_->encode(pending_.data());
    pending_.clear();
    // An encoder failure drops these 20 ms without calling the packetizer.
    if (!payload.empty()) {
        packetizer_->send(payload, kOpusFrameSamples, levelDbov_, voice_, captureMicros);
    }
}

}  // namespace tlv::voice
