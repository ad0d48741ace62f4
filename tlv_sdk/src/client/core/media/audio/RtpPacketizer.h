#pragma once

#include "tlv_sdk/src/client/core/comm/MediaTransport.h"
#include "tlv_sdk/src/client/core/logic/records/MediaStats.h"
#include "tlv_sdk/src/client/core/media/audio/AudioClocks.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tlv::media {

class AudioNetworkMonitor;

// Between the voice engine's send channel and the media transport: gives each RTP packet the
// stream's payload type and SSRC (keeping the engine's sequence numbers, timestamps, marker and
// extension bit), sends sender reports ahead of it when due, measures the bytes sent and reads
// the receiver reports that come back for the stream.
class RtpPacketizer {
public:
    RtpPacketizer(std::shared_ptr<comm::MediaTransport> transport, std::uint32_t ssrc,
                  std::shared_ptr<AudioNetworkMonitor> monitor, std::uint16_t payloadType, std::uint32_t clockRate,
                  AudioClocks clocks = {});

    // One packet of the voice engine, on its sending thread.
    void sendRtp(const std::uint8_t* bytes, std::size_t length);
    // A receiver report about the stream, on the transport's thread.
    void onReceiverReport(const std::uint8_t* bytes, std::size_t length);
    MediaStats getStats() const;
    // The record starts over (empty until two more seconds of sending) and the network monitor
    // forgets the stream's samples; numbering and sender reports carry on.
    void resetStats();

private:
    class RtpPacketizerImpl;
    std::shared_ptr<RtpPacketizerImpl> impl_;
};

}  // namespace tlv::media
