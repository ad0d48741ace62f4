#pragma once

#include "tlv_sdk/src/client/core/comm/MediaTransport.h"
#include "tlv_sdk/src/client/core/logic/records/MediaStats.h"
#include "tlv_sdk/src/client/core/media/audio/AudioClocks.h"
#include "tlv_sdk/src/client/core/media/audio/StreamRecord.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tlv::utils::rtp {
class RtpSession;
}

namespace tlv::media {

class AudioNetworkMonitor;

// Sees every packet of one remote audio sender before the voice engine does: follows its
// sequence numbers and jitter, sends receiver reports about it (one a second) through the
// transport, keeps the sender's reports for their round-trip fields and measures the bytes
// received. Its owner serialises the packet calls.
class RtpDepacketizer {
public:
    RtpDepacketizer(std::shared_ptr<comm::MediaTransport> transport, std::uint32_t localSsrc, std::uint32_t remoteSsrc,
                    std::int64_t userId, std::shared_ptr<AudioNetworkMonitor> monitor, std::uint16_t payloadType,
                    std::uint32_t clockRate, AudioClocks clocks = {});

    void onRtp(const std::uint8_t* bytes, std::size_t length);
    // Only sender reports are used; anything else is logged and dropped.
    void onRtcp(const std::uint8_t* bytes, std::size_t length);
    MediaStats getStats() const;

private:
    // The session's reports: sent, then read into the record.
    void sendRtcp(const std::uint8_t* bytes, std::size_t length);

    const std::shared_ptr<comm::MediaTransport> transport_;
    const std::uint32_t remoteSsrc_;
    mutable std::mutex mutex_;  // stats_ and rate_
    MediaStats stats_;
    stream_record::ByteRateWindow rate_;
    const std::shared_ptr<utils::rtp::RtpSession> session_;
    const std::shared_ptr<AudioNetworkMonitor> monitor_;
    const std::uint32_t clockRate_;
    const AudioClocks clocks_;
};

}  // namespace tlv::media
