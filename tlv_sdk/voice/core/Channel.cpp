/*
 * Joins one channel's send stream, receive stream and file player to a transport and to the
 * playout mix. Captured frames enter through sendFrame(); received packets go to receive_, from
 * which mixPlayout() later pulls sound. Settings are kept here as well as passed on, because a new
 * codec or SSRC builds a new send stream. One recursive mutex guards it all, so methods may call
 * each other; transport and observer are plain pointers that must stay valid while set.
 */
#include "tlv_sdk/voice/core/Channel.h"

#include "tlv_sdk/voice/core/CodecTable.h"

#include <algorithm>

namespace tlv::voice {

using Guard = std::lock_guard<std::recursive_mutex>;

// Returns an empty string on success. The check comes first, so a refused codec leaves the current
// stream running.
std::string Channel::setSendCodec(const CodecInst& codec) {
    std::string problem = codecProblem(codec);
    if (!problem.empty()) {
        return problem;
    }
    Guard guard(lock_);
    sendCodec_ = codec;
    // The callback looks up transport_ for each packet, so setTransport() needs no new stream;
    // without a transport the packet is dropped.
    send_ = std::make_unique<SendStream>(codec, ssrc_, [this](const std::uint8_t* bytes, std::size_t length) {
        if (transport_ != nullptr) {
            transport_->SendPacket(id_, bytes, length);
        }
    });
    // The new stream knows nothing of the earlier settings, so the level extension and the RTCP
    // sender are applied again.
    send_->packetizer().setAudioLevelExtension(levelExtension_, levelExtensionId_);
    wireRtcp();
    return {};
}

std::string Channel::setReceiveCodec(const CodecInst& codec) {
    std::string problem = codecProblem(codec);
    if (problem.empty()) {
        Guard guard(lock_);
        receive_.setPayloadType(codec);
    }
    return problem;
}

void Channel::setTransport(Transport* transport) {
    Guard guard(lock_);
    transport_ = transport;
}

bool Channel::hasTransport() {
    Guard guard(lock_);
    return transport_ != nullptr;
}

void Channel::setSsrc(std::uint32_t ssrc) {
    Guard guard(lock_);
    ssrc_ = ssrc;
    // The packetizer stamps the SSRC it was made with.
    if (sendCodec_) {
        // A copy, because setSendCodec() assigns to sendCodec_ while still reading its argument.
        const CodecInst codec = *sendCodec_;
        setSendCodec(codec);
    }
    // Needed when no codec is set yet: the receive stream has to learn the new SSRC too.
    wireRtcp();
}

void Channel::setRtcp(bool enabled) {
    Guard guard(lock_);
    rtcp_ = enabled;
    wireRtcp();
}

// The caller holds lock_. With RTCP off, both streams get an empty sender in place of the one they
// had.
void Channel::wireRtcp() {
    utils::rtp::RtpSession::PacketSender sender;
    if (rtcp_) {
        sender = [this](const std::uint8_t* bytes, std::size_t length) {
            if (transport_ != nullptr) {
                transport_->SendRTCPPacket(id_, bytes, length);
            }
        };
    }
    if (send_) {
        send_->packetizer().setRtcpSender(sender);
    }
    receive_.setRtcpSender(ssrc_, sender);
}

void Channel::setAudioLevelExtension(bool enabled, std::uint8_t id) {
    Guard guard(lock_);
    levelExtension_ = enabled;
    levelExtensionId_ = id;
    if (send_) {
        send_->packetizer().setAudioLevelExtension(enabled, id);
    }
}

void Channel::setVad(bool enabled) {
    Guard guard(lock_);
    vad_ = enabled;
}

void Channel::setRxVadObserver(VoERxVadCallback* observer) {
    Guard guard(lock_);
    rxVadObserver_ = observer;
}

bool Channel::startSend() {
    Guard guard(lock_);
    if (transport_ == nullptr) {
        return false;
    }
    if (!send_) {
        setSendCodec(defaultSendCodec());
    }
    // Calling this again while already sending leaves the running stream alone.
    if (!sending_) {
        send_->restart();
    }
    sending_ = true;
    return true;
}

void Channel::stopSend() {
    Guard guard(lock_);
    sending_ = false;
}

void Channel::startReceive() {
    Guard guard(lock_);
    receiving_ = true;
}

void Channel::stopReceive() {
    Guard guard(lock_);
    receiving_ = false;
    receive_.reset();
}

void Channel::startPlayout() {
    Guard guard(lock_);
    playing_ = true;
}

void Channel::stopPlayout() {
    Guard guard(lock_);
    playing_ = false;
}

void Channel::setHold(bool enable, OnHoldModes mode) {
    Guard guard(lock_);
    const bool wasHeld = holdSend_;
    // A mode other than the two one-sided ones holds both directions; `enable` false releases
    // both, whatever the mode.
    holdSend_ = enable && mode != kHoldPlayOnly;
    holdPlay_ = enable && mode != kHoldSendOnly;
    // Only the end of a send hold restarts the stream; changes to the playout side do not touch
    // it.
    if (wasHeld && !holdSend_ && send_) {
        send_->restart();
    }
}

bool Channel::sending() {
    Guard guard(lock_);
    return sending_;
}

bool Channel::playing() {
    Guard guard(lock_);
    return playing_;
}

void Channel::playFile(std::optional<FilePlayer> player) {
    Guard guard(lock_);
    file_ = std::move(player);
}

void Channel::stopFile() {
    Guard guard(lock_);
    file_.reset();
}

bool Channel::playingFile() {
    Guard guard(lock_);
    return file_.has_value();
}

bool Channel::startPlayoutDump(const std::string& path, std::size_t maxBytes) {
    // The file is opened before the lock is taken, so a slow disk does not hold up the audio, and
    // a failed open leaves a running dump in place.
    auto writer = std::make_unique<PcmFileWriter>();
    if (!writer->open(path, maxBytes)) {
        return false;
    }
    Guard guard(lock_);
    playoutDump_ = std::move(writer);
    return true;
}

void Channel::stopPlayoutDump() {
    Guard guard(lock_);
    playoutDump_.reset();
}

bool Channel::receivedRtp(const std::uint8_t* packet, std::size_t length) {
    Guard guard(lock_);
    // Not receiving: the packet is ignored, which is no error of the packet.
    return !receiving_ || receive_.onRtp(packet, length);
}

void Channel::sendFrame(const std::vector<std::int16_t>& frame, bool voice, std::uint8_t levelDbov,
                        std::int64_t captureMicros) {
    Guard guard(lock_);
    // Stored even when the frame is not sent, so voiceActivity() stays current during a hold.
    sendVoice_ = voice;
    if (sending_ && !holdSend_ && send_ && transport_ != nullptr) {
        send_->onFrame(frame, voice, levelDbov, captureMicros);
    }
}

void Channel::mixPlayout(std::vector<std::int32_t>& mix, int deviceStoodStillMs) {
    Guard guard(lock_);
    if (!playing_ || holdPlay_) {
        return;
    }
    // Collected apart from `mix`, so that level and dump show this channel alone.
    std::vector<std::int32_t> own(mix.size(), 0);
    if (receiving_) {
        // Voice detection costs as much as decoding: it runs only while someone listens.
        const int voice = receive_.pull(frame_, rxVadObserver_ != nullptr, deviceStoodStillMs) ? 1 : 0;
        // frame_ must not be longer than `mix`, or this would write past the end of `own`.
        std::transform(frame_.begin(), frame_.end(), own.begin(), own.begin(), std::plus<>());
        // The observer hears of changes only, and is called with the lock held.
        if (voice != receiveVoice_) {
            receiveVoice_ = voice;
            if (rxVadObserver_ != nullptr) {
                rxVadObserver_->OnRxVad(id_, voice);
            }
        }
    }
    // A false result ends the file; the player is dropped, but what is in `own` still plays.
    if (file_ && !file_->mixInto(own)) {
        file_.reset();
    }
    frame_.resize(own.size());
    // Only this channel's 16-bit copy is clipped: 30000 from the stream plus 10000 from the file
    // is stored as 32767, while `mix` receives the full 40000.
    std::transform(own.begin(), own.end(), frame_.begin(),
                   [](std::int32_t value) { return static_cast<std::int16_t>(std::clamp(value, -32768, 32767)); });
    outputLevel_.update(frame_.data(), frame_.size(), kOpusRateHz);
    if (playoutDump_) {
        playoutDump_->write(frame_, kOpusRateHz);
    }
    std::transform(own.begin(), own.end(), mix.begin(), mix.begin(), std::plus<>());
}

int Channel::voiceActivity() {
    Guard guard(lock_);
    // While sending with detection on, this is the captured frame's decision, otherwise the last
    // one made on received sound.
    return sending_ && vad_ ? (sendVoice_ ? 1 : 0) : receiveVoice_;
}

unsigned Channel::speechOutputLevel() {
    Guard guard(lock_);
    return outputLevel_.level();
}

int Channel::jitterBufferDelayMs() {
    Guard guard(lock_);
    return receive_.delayMs();
}

void Channel::setLipSyncDelayMs(int delayMs) {
    Guard guard(lock_);
    receive_.setLipSyncDelayMs(delayMs);
}

}  // namespace tlv::voice
