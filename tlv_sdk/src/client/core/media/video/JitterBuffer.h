#pragma once

#include "tlv_sdk/src/client/core/media/video/FecDecoder.h"
#include "tlv_sdk/src/client/core/media/video/FecDelayEstimator.h"
#include "tlv_sdk/src/client/core/media/video/ObjectPool.h"
#include "tlv_sdk/src/client/core/media/video/Packet.h"

#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace tlv::media::video {

// Holds the received RTP packets of one video stream (media and FEC, RED byte removed) in
// sequence order, drops duplicates, late packets and lone ones far from the sequence or with a
// timestamp their number does not explain, starts over when the sender restarts its stream
// (two such packets in sequence), rebuilds lost ones block by block while
// the sender sends repair packets, and releases media packets once the buffered span reaches
// a delay from the report jitter and the FEC block timing. Packets of padding alone go out
// with them, as they may sit between two packets of a frame. Every two seconds it reports the
// interval's figures to its owner and, as an RTCP extended report, to the sender. Every
// packet it drops goes back to the pool. No lock, no thread: its owner serialises calls.
class JitterBuffer {
public:
    using PacketHandler = std::function<void(const std::shared_ptr<Packet>&)>;
    using RtcpHandler = std::function<void(Packet&)>;
    using IntervalHandler =
        std::function<void(std::uint16_t sequenceSpan, std::uint32_t lost, std::uint32_t duplicates, std::uint32_t recovered)>;
    using RestartHandler = std::function<void()>;
    using Clock = std::function<std::int64_t()>;  // wall clock, µs since 1970

    static constexpr std::size_t kMaxQueued = 1000;
    // The last released sequence number and the 256 before it: a packet that far behind is
    // dropped as a duplicate when its number was released.
    static constexpr std::size_t kReleasedHistory = 257;
    // Further ahead of the newest packet than this is far from the expected sequence; so is
    // further behind than kMaxMisorder with no place left to fill.
    static constexpr std::uint16_t kMaxDropout = 3000;
    static constexpr std::uint16_t kMaxMisorder = 100;
    // A packet's RTP time may lie this far behind the newest one's (late and repair packets)...
    static constexpr std::int64_t kMaxTimestampLagMicros = 10000000;
    // ...and, on a later number, this far beyond the time since the newest arrived (a burst after
    // a stall, a low frame rate).
    static constexpr std::int64_t kMaxTimestampLeadMicros = 2000000;

    JitterBuffer(std::shared_ptr<ObjectPool<Packet>> packetPool, std::uint32_t localSsrc, std::uint32_t remoteSsrc,
                 std::uint8_t mediaPayloadType, std::uint8_t fecPayloadType, Clock clock = {});
    ~JitterBuffer();

    JitterBuffer(const JitterBuffer&) = delete;
    JitterBuffer& operator=(const JitterBuffer&) = delete;

    // The only entry for arriving packets: inserts, hands on what is ready, reports.
    void push(const std::shared_ptr<Packet>& packet);
    // Starts over with an empty queue; FEC settings and the loss figures stay.
    void reset();
    void setFecAllowed(bool allowed);

    bool fecActive() const { return fecActive_; }
    float lossPercent() const { return lossPercent_; }
    float recoveredPercent() const { return recoveredPercent_; }
    std::uint64_t smoothedReportJitter() const { return smoothedReportJitter_; }
    // FEC blocks announced and not yet attempted.
    std::size_t pendingBlockCount() const { return pendingBlocks_.size(); }
    // Kept by the receive chain from its own receiver reports, µs.
    void setSmoothedReportJitter(std::uint64_t micros) { smoothedReportJitter_ = micros; }
    // Microseconds of RTP time the queue must span before its oldest packet leaves.
    std::uint64_t targetDelay() const;

    PacketHandler packetOut;
    RtcpHandler rtcpOut;
    IntervalHandler intervalStats;
    // The sender started over with new sequence numbers: called once the old stream's queued
    // packets have gone out and the buffer is reset, before the packets that told of it are
    // queued.
    RestartHandler restarted;

private:
    void admit(const std::shared_ptr<Packet>& packet);
    void restart(const std::shared_ptr<Packet>& first, const std::shared_ptr<Packet>& second);
    // Far from the expected sequence, or with a timestamp its number does not explain.
    bool isOff(const Packet& packet) const;
    bool timestampExplained(const Packet& packet, bool ahead) const;
    void noteNewest(const Packet& packet);
    void insert(const std::shared_ptr<Packet>& packet, bool fromRecovery);
    bool isOld(const Packet& packet);
    void noteFecBlock(const Packet& packet);
    // The oldest packet once the queue spans the target delay, or at once with `everything`.
    std::shared_ptr<Packet> popReady(bool everything);
    // How many of the oldest packets make whole frames that follow the last released packet
    // without a gap, while recovery is off: nothing they could wait for is missing.
    std::size_t wholeFramePackets() const;
    void tryRecover();
    void onRecovered(const std::shared_ptr<Packet>& packet);
    void report();
    void sendExtendedReport();
    void setFecActive(bool on);
    void clearQueue();
    bool isBlockPacket(const Packet& packet) const;

    const std::shared_ptr<ObjectPool<Packet>> packetPool_;
    const std::uint32_t localSsrc_;
    const std::uint32_t remoteSsrc_;
    const std::uint8_t mediaPayloadType_;
    const std::uint8_t fecPayloadType_;
    const Clock clock_;
    bool fecAllowed_ = false;
    bool fecActive_ = false;
    FecDecoder fecDecoder_;
    std::int32_t lastProcessedBlock_ = -1;
    std::deque<std::uint16_t> pendingBlocks_;
    std::deque<std::shared_ptr<Packet>> queue_;  // newest first
    std::shared_ptr<Packet> farOff_;  // held until the next arrival shows it a restart or a stray
    // The stream's newest RTP time so far and when it arrived (wall clock, µs).
    struct NewestTime {
        std::uint32_t timestamp;
        std::int64_t arrival;
    };
    std::optional<NewestTime> newestTime_;
    FecDelayEstimator fecDelayEstimator_;
    std::uint64_t smoothedReportJitter_ = 0;
    std::int32_t lastReleasedSeq_ = -1;
    std::bitset<kReleasedHistory> released_;  // bit k: lastReleasedSeq_ - k left the queue
    float lossPercent_ = 0;
    float recoveredPercent_ = 0;
    std::uint64_t intervalStart_ = 0;
    std::int32_t intervalFirstSeq_ = -1;
    std::int32_t intervalLastSeq_ = -1;
    std::uint32_t intervalLost_ = 0;
    std::uint32_t intervalDuplicates_ = 0;
    std::uint32_t intervalRecovered_ = 0;
    std::uint32_t intervalLate_ = 0;
    std::uint32_t intervalRepairs_ = 0;  // repair packets that arrived
};

}  // namespace tlv::media::video
