#pragma once

#include "tlv_sdk/src/client/core/media/video/Packet.h"

#include <cstdint>
#include <memory>
#include <vector>

// A relay between an outside sender's RTP packets and our receiver that does to them what
// relays and senders do on the way and that the sender cannot be made to do: padding, stale
// copies, restarts on the same SSRC, and the sender reports of a sender's session.
namespace tlv::test::relay {

using media::video::Packet;
using Packets = std::vector<std::shared_ptr<Packet>>;

// Every packet padded with `count` bytes (P bit set, the count in the last byte).
Packets padded(const Packets& packets, std::uint8_t count);
std::vector<std::vector<std::uint8_t>> padded(const std::vector<std::vector<std::uint8_t>>& packets,
                                              std::uint8_t count);

// Packets of padding alone that a sender probing the path sends at once, stamped as the packet
// before them: `perPlace` of `count` padding bytes each, after the last packet of every frame, or
// inside every frame of more than one packet, after its first. With `lastComesLate` the last of
// each run arrives after the packet that follows it. The packets are numbered on without gaps.
struct PaddingProbes {
    enum Place { AfterEveryFrame, InsideEveryFrame };
    Place place = AfterEveryFrame;
    std::size_t perPlace = 1;
    std::uint8_t count = 255;
    bool lastComesLate = false;
};
Packets withPaddingProbes(const Packets& packets, const PaddingProbes& probes);

// After packet `after`, `probes` packets of `count` padding bytes alone stamped as it, as a
// sender probing the path sends them at once; the packets are numbered on without gaps.
std::vector<std::vector<std::uint8_t>> withPaddingProbes(const std::vector<std::vector<std::uint8_t>>& packets,
                                                         std::size_t after, std::size_t probes, std::uint8_t count);

// After every packet, a copy of the one `lag` packets before it.
Packets withStaleCopies(const Packets& packets, std::size_t lag);

// `first`, then `second` as the same sender after a restart on first's SSRC: its sequence
// numbers start at `sequenceStart`, its RTP timestamps `timestampStep` after first's last one.
Packets restarted(const Packets& first, const Packets& second, std::uint16_t sequenceStart,
                  std::uint32_t timestampStep);

// A sender report of the stream's SSRC placing `rtpTimestamp` at `wallClockMicros`.
std::shared_ptr<Packet> senderReport(std::uint32_t ssrc, std::int64_t wallClockMicros, std::uint32_t rtpTimestamp);

}  // namespace tlv::test::relay
