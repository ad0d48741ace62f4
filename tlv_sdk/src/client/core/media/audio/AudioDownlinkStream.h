#pragma once

#include "tlv_sdk/src/client/core/comm/MediaTransport.h"
#include "tlv_sdk/src/client/core/logic/records/MediaStats.h"
#include "tlv_sdk/src/client/core/media/AudioSyncChainItem.h"
#include "tlv_sdk/src/client/core/media/audio/AudioClocks.h"
#include "tlv_sdk/src/client/core/media/audio/RtpDepacketizer.h"
#include "tlv_sdk/src/client/core/media/audio/VoiceChannelSyncItem.h"
#include "tlv_sdk/src/client/core/media/audio/WebRtc.h"
#include "tlv_sdk/src/client/core/media/control/AudioChannel.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tlv::media {

class AudioNetworkMonitor;

// The audio of one remote participant: a receive channel of the voice engine fed by hand with
// the participant's RTP after the depacketizer has seen it; the participant's RTCP goes to the
// depacketizer only. It is also the audio side of the participant's lip sync.
class AudioDownlinkStream : public voice::Transport, public AudioSyncChainItem, public voice::VoERxVadCallback {
public:
    // Throws MediaException 4005 when the channel cannot be made or set up.
    AudioDownlinkStream(std::uint32_t localSsrc, std::uint32_t remoteSsrc, std::int64_t userId,
                        std::shared_ptr<WebRtc> voiceEngine, std::shared_ptr<comm::MediaTransport> transport,
                        std::shared_ptr<AudioNetworkMonitor> monitor, int codecSelection, AudioClocks clocks = {});
    ~AudioDownlinkStream() override;

    AudioDownlinkStream(const AudioDownlinkStream&) = delete;
    AudioDownlinkStream& operator=(const AudioDownlinkStream&) = delete;

    // Starts receiving and playing out (throws).
    void startReceive();
    // Stops playout and receiving; failures are logged.
    void stop();
    // Stops and starts again (the start throws).
    void restartPlayout();
    // One packet of the participant, on the transport's thread.
    void onPacket(const std::uint8_t* data, std::uint32_t length);
    // The participant's level 0..255 (throws) and the engine's last voice decision.
    SpeechLevel getSpeechOutputLevel();
    // Empty until the record was first filled; with the playout delay.
    std::vector<MediaStats> getStats() const;

    int channel() const { return channel_; }
    std::int64_t userId() const { return userId_; }

    // A receive channel sends nothing.
    int SendPacket(int channel, const void* data, std::size_t length) override;
    int SendRTCPPacket(int channel, const void* data, std::size_t length) override;
    // When the audio playing now was captured, from the voice engine's buffering.
    std::int64_t getPlayoutTime(std::int64_t offset) override;
    void OnRxVad(int channel, int vadDecision) override;

private:
    const std::shared_ptr<WebRtc> voiceEngine_;
    const std::function<std::int64_t()> wallClock_;
    RtpDepacketizer depacketizer_;
    int channel_ = -1;
    std::optional<VoiceChannelSyncItem> playoutClock_;
    const std::int64_t userId_;
    std::atomic<std::int32_t> vadDecision_{0};
};

}  // namespace tlv::media
