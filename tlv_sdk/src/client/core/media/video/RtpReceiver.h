#pragma once

#include "tlv_sdk/src/client/core/logic/records/MediaStats.h"
#include "tlv_sdk/src/client/core/media/video/JitterBuffer.h"
#include "tlv_sdk/src/client/core/media/video/ObjectPool.h"
#include "tlv_sdk/src/client/core/media/video/Packet.h"
#include "tlv_sdk/src/client/core/media/video/RtpDepacketizer.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace tlv::media::video {

// The receive chain of one remote video stream: its depacketizer feeds its jitter buffer, and
// the media packets the buffer releases leave stamped with their capture time. The owner
// hands RTP and RTCP to the depacketizer and settings to the jitter buffer directly. The four
// outputs must be set before the first packet; an empty one throws std::bad_function_call
// out of the call that delivers to it. No lock, no thread: the owner serialises calls.
class RtpReceiver {
public:
    using PacketHandler = std::function<void(const std::shared_ptr<Packet>&)>;
    using RtcpHandler = std::function<void(Packet&)>;
    using PlaybackHandler = std::function<void(const MediaStats&)>;
    using Clock = std::function<std::int64_t()>;  // wall clock, µs since 1970

    static std::shared_ptr<RtpReceiver> create(std::uint32_t remoteSsrc, std::uint32_t localSsrc,
                                               std::uint8_t redPayloadType, std::uint8_t mediaPayloadType,
                                               std::uint8_t fecPayloadType,
                                               std::shared_ptr<ObjectPool<Packet>> packetPool, Clock clock = {});
    ~RtpReceiver();

    RtpReceiver(const RtpReceiver&) = delete;
    RtpReceiver& operator=(const RtpReceiver&) = delete;

    const std::shared_ptr<RtpDepacketizer>& depacketizer() const { return depacketizer_; }
    const std::shared_ptr<JitterBuffer>& jitterBuffer() const { return jitterBuffer_; }

    // Starts over for a new path to the sender: no clock mapping, fresh receive and playback
    // statistics, an empty jitter buffer. Outputs and FEC settings stay.
    void reset();

    PacketHandler packetOut;
    RtcpHandler rtcpOut;
    RtpDepacketizer::ReportHandler reportStats;
    JitterBuffer::IntervalHandler intervalStats;
    // After every interval, what playback got of the stream since the reset: the time, the loss
    // left after repair (last interval, percent, and packets in all), the smoothed report jitter
    // and the buffer's delay (ms, in interarrivalJitter and processingTime). May stay empty.
    PlaybackHandler playbackStats;

private:
    RtpReceiver(std::uint32_t remoteSsrc, std::shared_ptr<RtpDepacketizer> depacketizer,
                std::shared_ptr<JitterBuffer> jitterBuffer, Clock clock);
    void wire();
    void onReport(std::uint32_t sourceSsrc, std::uint32_t cumulativeLost, std::uint8_t fractionLost,
                  std::uint32_t jitter);
    void onInterval(std::uint16_t sequenceSpan, std::uint32_t lost, std::uint32_t duplicates, std::uint32_t recovered);
    void clearPlayback();

    const std::uint32_t remoteSsrc_;
    const std::shared_ptr<RtpDepacketizer> depacketizer_;
    const std::shared_ptr<JitterBuffer> jitterBuffer_;
    const Clock clock_;
    MediaStats playback_;
};

}  // namespace tlv::media::video
