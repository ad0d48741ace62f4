/*
 * Opens a send channel in the voice engine and registers itself as that channel's transport, so
 * encoded microphone packets come back through SendPacket and go on to the packetizer. The
 * constructor sets the channel up completely but sends nothing; startSend begins that, mute holds
 * the channel and restartSend cycles it. Calls whose result passes through require throw on
 * failure, while those through succeeded let the work go on.
 */
#include "tlv_sdk/src/client/core/media/audio/AudioUplinkStream.h"

#include "tlv_sdk/src/client/core/media/audio/AudioCodec.h"
#include "tlv_sdk/src/client/core/media/audio/VoiceChannelCalls.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"

namespace tlv::media {
namespace {

// An RTP header extension id has meaning by agreement, so the receiving side must map the same id
// to the audio level.
constexpr unsigned char kAudioLevelExtensionId = 1;

}  // namespace

AudioUplinkStream::AudioUplinkStream(int codecSelection, std::uint32_t ssrc, std::shared_ptr<WebRtc> voiceEngine,
                                     std::shared_ptr<comm::MediaTransport> transport,
                                     std::shared_ptr<AudioNetworkMonitor> monitor, AudioClocks clocks)
    : voiceEngine_(std::move(voiceEngine)),
      packetizer_(std::move(transport), ssrc, std::move(monitor),
                  static_cast<std::uint16_t>(AudioCodec::forSelection(codecSelection).payloadType),
                  static_cast<std::uint32_t>(AudioCodec::forSelection(codecSelection).frequency), std::move(clocks)) {
    // The codec is resolved before the channel exists, so an unknown selection throws with nothing
    // to clean up.
    const voice::CodecInst codec = AudioCodec::forSelection(codecSelection).toCodecInst();
    channel_ = voice_calls::createChannel(*voiceEngine_);
    try {
        WebRtc& engine = *voiceEngine_;
        voice_calls::require(engine, engine.getVoENetwork()->RegisterExternalTransport(channel_, *this));
        voice_calls::require(engine, engine.getVoERTP_RTCP()->SetRTPAudioLevelIndicationStatus(
                                         channel_, true, kAudioLevelExtensionId));
        voice_calls::require(engine, engine.getVoERTP_RTCP()->SetLocalSSRC(channel_, ssrc));
        voice_calls::require(engine, engine.getVoERTP_RTCP()->SetRTCPStatus(channel_, false));
        // A throw from this or an earlier step lands in the handler below, because the destructor
        // does not run for an object whose constructor failed.
        voice_calls::require(engine, engine.getVoECodec()->SetSendCodec(channel_, codec));
    } catch (...) {
        // Nobody else would ever delete it.
        voiceEngine_->getVoENetwork()->DeRegisterExternalTransport(channel_);
        voiceEngine_->getVoEBase()->DeleteChannel(channel_);
        throw;
    }
}

AudioUplinkStream::~AudioUplinkStream() {
    try {
        // After this the engine no longer calls SendPacket.
        voice_calls::succeeded(*voiceEngine_, voiceEngine_->getVoENetwork()->DeRegisterExternalTransport(channel_));
        // Deletion is tried even when deregistering failed, as that result does not throw.
        voice_calls::succeeded(*voiceEngine_, voiceEngine_->getVoEBase()->DeleteChannel(channel_));
    } catch (const std::exception& failure) {
        TLV_LOG_ERROR("exception while destructing audio uplink stream: " << failure.what());
    }
}

// When StartSend throws, the hold is left as it was.
void AudioUplinkStream::startSend() {
    voice_calls::require(*voiceEngine_, voiceEngine_->getVoEBase()->StartSend(channel_));
    voice_calls::succeeded(*voiceEngine_,
                           voiceEngine_->getVoEBase()->SetOnHoldStatus(channel_, false, voice::kHoldSendAndPlay));
}

void AudioUplinkStream::mute() {
    voice_calls::succeeded(*voiceEngine_,
                           voiceEngine_->getVoEBase()->SetOnHoldStatus(channel_, true, voice::kHoldSendAndPlay));
    packetizer_.resetStats();
}

void AudioUplinkStream::restartSend() {
    // A failed stop does not prevent the new start, whose own failure throws.
    voice_calls::succeeded(*voiceEngine_, voiceEngine_->getVoEBase()->StopSend(channel_));
    packetizer_.resetStats();
    voice_calls::require(*voiceEngine_, voiceEngine_->getVoEBase()->StartSend(channel_));
}

void AudioUplinkStream::enableVad() {
    voice_calls::require(*voiceEngine_,
                         voiceEngine_->getVoECodec()->SetVADStatus(channel_, true, voice::kVadConventional, false));
}

// The level is asked of the engine without a channel, the voice activity for this channel: -1 is
// an error, 0 silence, anything else speech.
SpeechLevel AudioUplinkStream::getSpeechInputLevel() {
    unsigned level = 0;
    voice_calls::require(*voiceEngine_, voiceEngine_->getVoEVolumeControl()->GetSpeechInputLevel(level));
    const int activity = voiceEngine_->getVoEAudioProcessing()->VoiceActivityIndicator(channel_);
    if (activity == -1) {
        TLV_LOG_ERROR("Error calling VoiceActivityIndicator for channel " << channel_);
        throw MediaException("Error calling VoiceActivityIndicator", error_code::kVoiceEngineFailed);
    }
    return {voice_calls::scaledSpeechLevel(level), activity != 0};
}

std::vector<MediaStats> AudioUplinkStream::getStats() const {
    // Test and result use one copy, so the record returned is the one whose timestamp was checked.
    const MediaStats record = packetizer_.getStats();
    if (record.timestamp == 0) {
        return {};
    }
    return {record};
}

// The engine is told that the full length was sent, whatever became of the packet in the
// packetizer.
int AudioUplinkStream::SendPacket(int, const void* data, std::size_t length) {
    packetizer_.sendRtp(static_cast<const std::uint8_t*>(data), length);
    return static_cast<int>(length);
}

int AudioUplinkStream::SendRTCPPacket(int, const void*, std::size_t length) {
    return static_cast<int>(length);
}

}  // namespace tlv::media
