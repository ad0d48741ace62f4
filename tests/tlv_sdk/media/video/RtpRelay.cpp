/*
 * Builds the packet streams a receiver meets once padding, probes, late duplicates or a sender
 * restart have touched them. Each function that takes packets works on copies, so one source list
 * can feed several scenarios. In a Packet the sequence number and timestamp live twice, as fields
 * and in the header bytes, and both are rewritten together. They are unsigned and wrap as they do
 * on the wire.
 */
#include "tests/tlv_sdk/media/video/RtpRelay.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/rtp/NtpTime.h"

#include <cstring>

namespace tlv::test::relay {
namespace {

using utils::rtp::readU32;
using utils::rtp::writeU16;
using utils::rtp::writeU32;

constexpr std::uint8_t kPaddingBit = 0x20;
constexpr std::size_t kSenderReportSize = 28;

// The bytes are copied, not shared, and must fit in kOutgoingSize. The copy does not take over
// pts.
std::shared_ptr<Packet> copyOf(const Packet& source) {
    auto packet = std::make_shared<Packet>();
    packet->reserve(Packet::kOutgoingSize);
    std::memcpy(packet->data, source.data, source.size);
    packet->size = source.size;
    packet->isLastFragment = source.isLastFragment;
    packet->sequenceNumber = source.sequenceNumber;
    packet->rtpTimestamp = source.rtpTimestamp;
    packet->type = source.type;
    return packet;
}

void setSequenceNumber(Packet& packet, std::uint16_t sequence) {
    packet.sequenceNumber = sequence;
    writeU16(packet.data + 2, sequence);
}

// The buffer has room for `count` more bytes after `size`.
template <typename Size>
void appendPadding(std::uint8_t* packet, Size& size, std::uint8_t count) {
    packet[0] |= kPaddingBit;
    std::memset(packet + size, 0, count);
    size += count;
    // The last byte gives the padding's length, itself included, so `count` must be at least 1:
    // with 0 this line would overwrite the packet's own last byte.
    packet[size - 1] = count;
}

void appendPadding(Packet& packet, std::uint8_t count) { appendPadding(packet.data, packet.size, count); }

}  // namespace

Packets padded(const Packets& packets, std::uint8_t count) {
    Packets out;
    for (const auto& packet : packets) {
        out.push_back(copyOf(*packet));
        appendPadding(*out.back(), count);
    }
    return out;
}

std::vector<std::vector<std::uint8_t>> padded(const std::vector<std::vector<std::uint8_t>>& packets,
                                              std::uint8_t count) {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& packet : packets) {
        std::vector<std::uint8_t> bytes = packet;
        std::size_t size = bytes.size();
        // The vector grows first while `size` keeps the old length, because padding is written
        // from there: 100 bytes and a count of 20 fill bytes 100 to 119.
        bytes.resize(size + count);
        appendPadding(bytes.data(), size, count);
        out.push_back(std::move(bytes));
    }
    return out;
}

Packets withPaddingProbes(const Packets& packets, const PaddingProbes& probes) {
    Packets out;
    std::uint16_t sequence = packets.empty() ? 0 : packets.front()->sequenceNumber;
    bool startsFrame = true;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const Packet& packet = *packets[i];
        out.push_back(copyOf(packet));
        setSequenceNumber(*out.back(), sequence++);
        // Decided before startsFrame moves on to the next packet. Inside a frame, only a first
        // packet that is not also the last qualifies, so a frame of one packet gets no probes
        // there.
        const bool probesFollow = probes.place == PaddingProbes::AfterEveryFrame
                                      ? packet.isLastFragment != 0
                                      : startsFrame && packet.isLastFragment == 0;
        startsFrame = packet.isLastFragment != 0;
        if (!probesFollow) {
            continue;
        }
        for (std::size_t p = 0; p < probes.perPlace; ++p) {
            // The fixed header alone: no marker, no extension block, no CSRCs.
            auto probe = copyOf(packet);
            probe->size = utils::rtp::kRtpFixedHeaderSize;
            probe->data[0] = 0x80;
            probe->data[1] &= 0x7F;
            probe->isLastFragment = 0;
            setSequenceNumber(*probe, sequence++);
            appendPadding(*probe, probes.count);
            out.push_back(probe);
        }
        // The next packet takes the number after the last probe but is put before it: with two
        // probes after packet 10, the order is 10, 11, 13, 12. Stepping i keeps it from being sent
        // again, and it gets no probes of its own. perPlace must be at least 1 here, or the
        // insertion would land before the media packet.
        if (probes.lastComesLate && i + 1 < packets.size()) {
            const Packet& next = *packets[++i];
            auto overtaking = copyOf(next);
            setSequenceNumber(*overtaking, sequence++);
            out.insert(out.end() - 1, overtaking);
            startsFrame = next.isLastFragment != 0;
        }
    }
    return out;
}

std::vector<std::vector<std::uint8_t>> withPaddingProbes(const std::vector<std::vector<std::uint8_t>>& packets,
                                                         std::size_t after, std::size_t probes, std::uint8_t count) {
    std::vector<std::vector<std::uint8_t>> out;
    std::uint16_t sequence = packets.empty() ? 0 : utils::rtp::readU16(packets.front().data() + 2);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        out.push_back(packets[i]);
        writeU16(out.back().data() + 2, sequence++);
        // An `after` beyond the last packet adds no probes; the packets are then only renumbered.
        for (std::size_t p = 0; i == after && p < probes; ++p) {
            // The fixed header alone: no marker, no extension block, no CSRCs.
            std::vector<std::uint8_t> probe(packets[i].begin(), packets[i].begin() + utils::rtp::kRtpFixedHeaderSize);
            probe[0] = 0x80;
            probe[1] &= 0x7F;
            writeU16(probe.data() + 2, sequence++);
            std::size_t size = probe.size();
            probe.resize(size + count);
            appendPadding(probe.data(), size, count);
            out.push_back(std::move(probe));
        }
    }
    return out;
}

Packets withStaleCopies(const Packets& packets, std::size_t lag) {
    Packets out;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        out.push_back(copyOf(*packets[i]));
        // With a lag of 2, packets 0 to 3 come out as 0, 1, 2, 0, 3, 1. Copies keep their sequence
        // numbers, and a lag of 0 doubles each packet on the spot.
        if (i >= lag) {
            out.push_back(copyOf(*packets[i - lag]));
        }
    }
    return out;
}

Packets restarted(const Packets& first, const Packets& second, std::uint16_t sequenceStart,
                  std::uint32_t timestampStep) {
    Packets out;
    for (const auto& packet : first) {
        out.push_back(copyOf(*packet));
    }
    if (first.empty() || second.empty()) {
        return out;
    }
    const std::uint32_t ssrc = readU32(first.front()->data + 8);
    // An offset modulo 2^32 that keeps second's own spacing: with first ending at 9000, a step of
    // 90000 and second starting at 1000 it is 98000, so second starts at 99000.
    const std::uint32_t timestampBase = first.back()->rtpTimestamp + timestampStep - second.front()->rtpTimestamp;
    std::uint16_t sequence = sequenceStart;
    for (const auto& packet : second) {
        out.push_back(copyOf(*packet));
        Packet& moved = *out.back();
        setSequenceNumber(moved, sequence++);
        moved.rtpTimestamp = packet->rtpTimestamp + timestampBase;
        writeU32(moved.data + 4, moved.rtpTimestamp);
        writeU32(moved.data + 8, ssrc);
    }
    return out;
}

std::shared_ptr<Packet> senderReport(std::uint32_t ssrc, std::int64_t wallClockMicros, std::uint32_t rtpTimestamp) {
    auto packet = std::make_shared<Packet>();
    packet->reserve(Packet::kOutgoingSize);
    packet->size = kSenderReportSize;
    std::memset(packet->data, 0, kSenderReportSize);
    packet->data[0] = 0x80;
    packet->data[1] = 200;
    // RTCP gives its length in 32-bit words minus one: 28 / 4 - 1 = 6.
    writeU16(packet->data + 2, kSenderReportSize / 4 - 1);
    writeU32(packet->data + 4, ssrc);
    const std::uint64_t ntp = media::rtcp::toNtpTime(wallClockMicros);
    writeU32(packet->data + 8, static_cast<std::uint32_t>(ntp >> 32));
    writeU32(packet->data + 12, static_cast<std::uint32_t>(ntp));
    writeU32(packet->data + 16, rtpTimestamp);
    return packet;
}

}  // namespace tlv::test::relay
