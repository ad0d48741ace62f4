#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tlv::utils::rtp {

// Numbering and counters of a sending stream.
struct RtpSenderState {
    std::uint32_t sequenceNumber = 0;  // low 16 bits go into the next packet
    std::uint32_t timestamp = 0;       // RTP timestamp of the next packet, set by the stream per frame
    std::uint32_t lastSrTimestamp = 0; // timestamp that triggered the last SR with bit 0 set; 0 = none yet
    std::uint32_t octetCount = 0;
    std::uint32_t packetCount = 0;
    std::array<std::uint8_t, 28> senderReport{};  // SR without report blocks
};

// Receive statistics of one remote SSRC.
struct RtpReceiverState {
    static constexpr std::uint32_t kNoSequence = 0x10001;  // no 16-bit sequence number

    std::uint32_t remoteSsrc = 0;
    std::uint16_t baseSequence = 0;
    std::uint32_t extendedHighestSequence = 0;  // cycles in the high 16 bits
    // The number that would make a lone packet far from the sequence the start of a new one.
    std::uint32_t restartCandidate = kNoSequence;
    std::uint32_t receivedCount = 0;
    std::uint32_t expectedBeforeRenumbering = 0;  // packets expected under the sender's earlier numbers
    std::uint32_t expectedPrior = 0;
    std::uint32_t receivedPrior = 0;
    std::int64_t jitter = 0;  // interarrival jitter x 16, in RTP clock units
    std::int64_t lastTransit = 0;
    std::uint32_t lastSenderReportMiddleNtp = 0;  // LSR
    std::int64_t lastSrArrival = 0;    // microseconds since 1970; 0 = no SR yet
    std::int64_t firstPacketTime = 0;  // microseconds since 1970; 0 = no packet yet
    std::uint32_t nextReportTime = 0;  // session time of the last RR with bit 0 set; 0 = not scheduled
    std::array<std::uint8_t, 32> receiverReport{};  // RR with one report block
};

// RTP state of one stream and direction: numbering and sender reports for a sending stream,
// receive statistics and receiver reports for a receiving one (RFC 3550). Used by one stream
// on that stream's thread.
class RtpSession {
public:
    using PacketSender = std::function<void(const std::uint8_t* bytes, std::size_t length)>;
    using Clock = std::function<std::int64_t()>;  // microseconds since 1970

    static std::shared_ptr<RtpSession> create(std::uint16_t payloadType, std::uint32_t clockRate, std::uint32_t ssrc,
                                              std::uint32_t reportInterval, Clock clock = {});

    // Makes `sender` the RTP sender and starts a fresh sender state.
    void setRtpSender(PacketSender sender);
    // Restarts numbering: random sequence number and timestamp from the engine's random source
    // (which may throw tlv::StratelException), counters cleared.
    void initSenderState();
    void createReceiverReporter(std::uint32_t remoteSsrc);

    PacketSender rtcpSender;

    RtpSenderState* senderState() { return senderState_ ? &*senderState_ : nullptr; }
    const RtpReceiverState* receiverState() const { return receiverState_ ? &*receiverState_ : nullptr; }

    // Writes the fixed 12-byte header from the sender state (marker and extension bits clear).
    void fillRtpHeader(std::uint8_t* packet, std::size_t length) const;
    // Sends an SR first when one is due, then the packet, then counts it.
    void onPacketSent(const std::uint8_t* packet, std::size_t length, std::int64_t captureTimeMicros);

    // The sender numbers on from `sequenceNumber`, its stream going on: the numbers it skipped
    // are no loss, what was lost before still is. Told before that packet is received.
    void renumber(std::uint16_t sequenceNumber);
    // Feeds the receive statistics and sends an RR when one is due.
    void onRtpReceived(const std::uint8_t* packet, std::size_t length);
    void onSenderReport(const std::uint8_t* packet, std::size_t length, std::int64_t arrivalMicros);

private:
    RtpSession(std::uint16_t payloadType, std::uint32_t clockRate, std::uint32_t ssrc, std::uint32_t reportInterval,
               Clock clock);

    void sendSenderReportIfDue(std::uint32_t packetTimestamp, std::int64_t captureTimeMicros);
    void updateJitter(RtpReceiverState& state, std::uint32_t packetTimestamp, std::uint32_t sessionTime) const;
    // False for a packet that does not count (yet): a lone one far from the sequence.
    bool updateSequence(RtpReceiverState& state, std::uint16_t sequenceNumber) const;
    static void startSequence(RtpReceiverState& state, std::uint16_t sequenceNumber);
    void sendReceiverReportIfDue(RtpReceiverState& state, std::uint32_t sessionTime);
    void buildReceiverReport(RtpReceiverState& state);
    std::uint32_t sessionTime(RtpReceiverState& state) const;

    const std::uint16_t payloadType_;
    const std::uint32_t clockRate_;
    const std::uint32_t ssrc_;
    const std::uint32_t reportInterval_;
    const Clock clock_;
    PacketSender rtpSender_;
    std::optional<RtpSenderState> senderState_;
    std::optional<RtpReceiverState> receiverState_;
};

}  // namespace tlv::utils::rtp
