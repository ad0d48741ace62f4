/*
 * Feeds one participant's packets into a receive channel of the voice engine and reads level,
 * delay and playout time back from it. RTP passes the depacketizer, whose record getStats returns,
 * and then the engine. The constructor sets the channel up, but nothing is received or played
 * until startReceive. Voice decisions arrive through OnRxVad and wait in an atomic for
 * getSpeechOutputLevel.
 */
#include "tlv_sdk/src/client/core/media/audio/AudioDownlinkStream.h"

#include "tlv_sdk/src/client/core/media/audio/AudioCodec.h"
#include "tlv_sdk/src/client/core/media/audio/VoiceChannelCalls.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"

namespace tlv::media {

// wallClock_ is declared before depacketizer_, so it copies clocks.wall before clocks is moved
// away; swapping the two members would make it read a moved-from value.
AudioDownlinkStream::AudioDownlinkStream(std::uint32_t localSsrc, std::uint32_t remoteSsrc, std::int64_t userId,
                                         std::shared_ptr<WebRtc> voiceEngine,
                                         std::shared_ptr<comm::MediaTransport> transport,
                                         std::shared_ptr<AudioNetworkMonitor> monitor, int codecSelection,
                                         AudioClocks clocks)
    : voiceEngine_(std::move(voiceEngine)),
      wallClock_(clocks.wall),
      depacketizer_(std::move(transport), localSsrc, remoteSsrc, userId, std::move(monitor),
                    static_cast<std::uint16_t>(AudioCodec::forSelection(codecSelection).payloadType),
                    static_cast<std::uint32_t>(AudioCodec::forSelection(codecSelection).frequency), std::move(clocks)),
      userId_(userId) {
    // Made outside the try block: if this throws, there is no channel yet for the handler to
    // delete.
    channel_ = voice_calls::createChannel(*voiceEngine_);
    try {
        WebRtc& engine = *voiceEngine_;
        const voice::CodecInst codec = AudioCodec::forSelection(codecSelection).toCodecInst();
        voice_calls::require(engine, engine.getVoECodec()->SetRecPayloadType(channel_, codec));
        // What the channel would send now ends in SendPacket and SendRTCPPacket below.
        voice_calls::require(engine, engine.getVoENetwork()->RegisterExternalTransport(channel_, *this));
        voice_calls::require(engine, engine.getVoERTP_RTCP()->SetLocalSSRC(channel_, localSsrc));
        voice_calls::require(engine, engine.getVoERTP_RTCP()->SetRTCPStatus(channel_, false));
        playoutClock_.emplace(*engine.getVoEVideoSync(), channel_, wallClock_);
    } catch (...) {
        // Nobody else would ever delete it.
        voiceEngine_->getVoEBase()->DeleteChannel(channel_);
        throw;
    }
}

AudioDownlinkStream::~AudioDownlinkStream() {
    // An exception leaving a destructor would end the process, so failures are logged here
    // instead.
    try {
        stop();
        voice_calls::succeeded(*voiceEngine_, voiceEngine_->getVoEBase()->DeleteChannel(channel_));
    } catch (const std::exception& failure) {
        TLV_LOG_ERROR("exception while destructing audio downlink stream: " << failure.what());
    }
}

void AudioDownlinkStream::startReceive() {
    voice_calls::require(*voiceEngine_, voiceEngine_->getVoEBase()->StartReceive(channel_));
    voice_calls::require(*voiceEngine_, voiceEngine_->getVoEBase()->StartPlayout(channel_));
}

void AudioDownlinkStream::stop() {
    voiceEngine_->getVoEAudioProcessing()->DeRegisterRxVadObserver(channel_);
    voice_calls::succeeded(*voiceEngine_, voiceEngine_->getVoEBase()->StopPlayout(channel_));
    voice_calls::succeeded(*voiceEngine_, voiceEngine_->getVoEBase()->StopReceive(channel_));
}

// Repeats the two stop calls instead of using stop(), which would also deregister the voice
// activity observer; startReceive does not register it again.
void AudioDownlinkStream::restartPlayout() {
    voice_calls::succeeded(*voiceEngine_, voiceEngine_->getVoEBase()->StopPlayout(channel_));
    voice_calls::succeeded(*voiceEngine_, voiceEngine_->getVoEBase()->StopReceive(channel_));
    startReceive();
}

void AudioDownlinkStream::onPacket(const std::uint8_t* data, std::uint32_t length) {
    if (utils::rtp::isRtcp(data, length)) {
        depacketizer_.onRtcp(data, length);
        return;
    }
    // Comes before the engine call, so a packet the engine refuses has still been seen by the
    // depacketizer.
    depacketizer_.onRtp(data, length);
    // A packet the engine refuses is the sender's doing, and may come with every packet.
    if (voiceEngine_->getVoENetwork()->ReceivedRTPPacket(channel_, data, length) != 0) {
        TLV_LOG_ERROR_LIMITED("VoiceEngine error, code: " << voiceEngine_->getVoEBase()->LastError());
    }
}

// The level is read from the engine now, while the voice flag is the last one OnRxVad stored,
// false until the first callback.
SpeechLevel AudioDownlinkStream::getSpeechOutputLevel() {
    unsigned level = 0;
    voice_calls::require(*voiceEngine_, voiceEngine_->getVoEVolumeControl()->GetSpeechOutputLevel(channel_, level));
    return {voice_calls::scaledSpeechLevel(level), vadDecision_.load() != 0};
}

std::vector<MediaStats> AudioDownlinkStream::getStats() const {
    MediaStats record = depacketizer_.getStats();
    if (record.timestamp == 0) {
        return {};
    }
    int jitterBufferDelayMs = 0;
    int playoutBufferDelayMs = 0;
    // If the engine gives no estimate, the record keeps the depacketizer's audioDelay; otherwise
    // 40 ms and 20 ms give 60.
    if (voiceEngine_->getVoEVideoSync()->GetDelayEstimate(channel_, &jitterBufferDelayMs, &playoutBufferDelayMs) == 0) {
        record.audioDelay = jitterBufferDelayMs + playoutBufferDelayMs;
    }
    return {record};
}

// Drops the packet but reports its full length as sent, so the engine sees no transport failure.
int AudioDownlinkStream::SendPacket(int, const void*, std::size_t length) {
    return static_cast<int>(length);
}

int AudioDownlinkStream::SendRTCPPacket(int, const void*, std::size_t length) {
    return static_cast<int>(length);
}

std::int64_t AudioDownlinkStream::getPlayoutTime(std::int64_t offset) {
    // Needs no check for an empty optional: the constructor either fills it or throws.
    return playoutClock_->getPlayoutTime(offset);
}

void AudioDownlinkStream::OnRxVad(int channel, int vadDecision) {
    if (channel == channel_) {
        vadDecision_.store(vadDecision);
    }
}

}  // namespace tlv::media
