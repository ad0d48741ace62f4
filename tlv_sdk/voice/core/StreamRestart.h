#pragma once

#include <cstdint>
#include <optional>

namespace tlv::voice {

// Tells a sender that started its numbering over from packets that are only late, lost,
// renumbered or stray copies (as RFC 3550 A.1): a packet whose timestamp the stream so far does
// not explain is held back, whatever its number; when the very next one to arrive follows it in
// number and time, the sender started over with both, else it was a stray and goes. A number
// that jumps while the timestamps go on is the same stream.
class StreamRestart {
public:
    enum class Verdict {
        InStream,
        HeldBack,   // off the stream: dropped unless the next packet follows it
        Restarted,  // the held packet and this one begin a new stream
    };

    // `arrivalMicros` on a monotonic clock.
    Verdict check(std::uint16_t sequenceNumber, std::uint32_t timestamp, std::int64_t arrivalMicros);
    void reset();

private:
    bool explained(std::uint32_t timestamp, std::int64_t arrivalMicros) const;
    void takeAsNewest(std::uint16_t sequenceNumber, std::uint32_t timestamp, std::int64_t arrivalMicros);

    struct Newest {
        std::uint16_t sequenceNumber;
        std::uint32_t timestamp;
        std::int64_t arrivalMicros;
    };
    std::optional<Newest> newest_;
    std::optional<Newest> heldBack_;
};

}  // namespace tlv::voice
