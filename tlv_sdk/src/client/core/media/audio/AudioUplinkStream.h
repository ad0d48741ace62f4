#pragma once

#include "tlv_sdk/src/client/core/comm/MediaTransport.h"
#include "tlv_sdk/src/client/core/logic/records/MediaStats.h"
#include "tlv_sdk/src/client/core/media/audio/AudioClocks.h"
#include "tlv_sdk/src/client/core/media/audio/RtpPacketizer.h"
#include "tlv_sdk/src/client/core/media/audio/WebRtc.h"
#include "tlv_sdk/src/client/core/media/control/AudioChannel.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tlv::media {

class AudioNetworkMonitor;

// The local microphone on one media connection: a send channel of the voice engine whose
// packets the packetizer restamps and sends over the transport. The engine's own RTCP is off.
// Voice engine failures are thrown as MediaException 4005 where noted, else logged.
class AudioUplinkStream : public voice::Transport {
public:
    // Throws when the channel cannot be made or set up (also for an unknown codec selection).
    AudioUplinkStream(int codecSelection, std::uint32_t ssrc, std::shared_ptr<WebRtc> voiceEngine,
                      std::shared_ptr<comm::MediaTransport> transport, std::shared_ptr<AudioNetworkMonitor> monitor,
                      AudioClocks clocks = {});
    ~AudioUplinkStream() override;

    AudioUplinkStream(const AudioUplinkStream&) = delete;
    AudioUplinkStream& operator=(const AudioUplinkStream&) = delete;

    // Starts sending (throws) and lifts a hold.
    void startSend();
    // Holds the channel and starts the statistics over.
    void mute();
    // Stops and starts sending again (the start throws), starting the statistics over.
    void restartSend();
    // Voice-activity detection of the sent audio on (throws); it stays on.
    void enableVad();
    // The microphone's level 0..255 and voice activity (throws).
    SpeechLevel getSpeechInputLevel();
    // Empty until the record was first filled.
    std::vector<MediaStats> getStats() const;

    RtpPacketizer& packetizer() { return packetizer_; }

    // The engine's packets: RTP through the packetizer, its RTCP nowhere.
    int SendPacket(int channel, const void* data, std::size_t length) override;
    int SendRTCPPacket(int channel, const void* data, std::size_t length) override;

private:
    const std::shared_ptr<WebRtc> voiceEngine_;
    RtpPacketizer packetizer_;
    int channel_ = -1;
};

}  // namespace tlv::media
