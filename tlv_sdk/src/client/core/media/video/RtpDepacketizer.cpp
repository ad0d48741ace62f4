/*
 * Turns the datagrams of one remote RTP stream into pooled packets with parsed header fields, and
 * maps RTP timestamps to wall-clock time. An RTP datagram passes the SSRC and version checks,
 * reaches the session, loses its padding and RED headers, and leaves through packetOut. Sender
 * reports feed both the session and the sync points, from which stampCaptureTime later derives a
 * packet's pts. Reports that the session produces come back through onSessionRtcp, which passes
 * them on and also hands out the figures of a receiver report.
 */
#include "tlv_sdk/src/client/core/media/video/RtpDepacketizer.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/Utils.h"
#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/rtp/NtpTime.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtpHeaderExtension.h"

#include <cstring>

namespace tlv::media::video {

namespace {

using utils::rtp::kRtpFixedHeaderSize;
using utils::rtp::readU16;
using utils::rtp::readU32;

constexpr std::uint8_t kSenderReportType = 200;
constexpr std::uint8_t kReceiverReportType = 201;
constexpr std::uint32_t kReportInterval = 180000;
constexpr std::uint8_t kPaddingBit = 0x20;
constexpr std::uint8_t kRedFollowsBit = 0x80;           // F: another block header follows
constexpr std::size_t kRedundantBlockHeaderSize = 4;  // F, type, timestamp offset, length

// Transmission time offset: 24-bit two's complement in the extension element with ID 2.
std::int32_t readSendTime(const std::uint8_t* packet, std::size_t length) {
    const utils::rtp::RtpHeaderExtensionElement element = utils::rtp::findRtpHeaderExtension(packet, length);
    // An absent element or one of another size counts as no offset; the three bytes read below
    // need a length of exactly 3.
    if (element.length != 3) {
        return 0;
    }
    std::uint32_t value =
        (std::uint32_t{element.data[0]} << 16) | (std::uint32_t{element.data[1]} << 8) | element.data[2];
    // Bit 23 is the sign of the 24-bit value and is copied into the upper byte: 0xFFFFFF becomes
    // 0xFFFFFFFF, which is -1.
    if (value & 0x800000) {
        value |= 0xFF000000;
    }
    return static_cast<std::int32_t>(value);
}

// The RTCP length field counts 32-bit words minus one: 6 means 28 bytes, a report without blocks,
// and 12 means 52 bytes, one with a single 24-byte block. Other sizes are refused, and the fields
// read up to offset 19 lie within the 28 bytes.
bool isSenderReport(const std::uint8_t* datagram, std::size_t length) {
    if (length < 28 || datagram[1] != kSenderReportType) {
        return false;
    }
    const std::uint16_t words = readU16(datagram + 2);
    return words == 6 || (words == 12 && length >= 52);
}

}  // namespace

RtpDepacketizer::RtpDepacketizer(std::shared_ptr<ObjectPool<Packet>> packetPool, std::uint8_t redPayloadType,
                                 std::uint8_t mediaPayloadType, std::uint8_t /*fecPayloadType*/,
                                 std::uint32_t remoteSsrc, std::uint32_t localSsrc, Clock clock)
    : redPayloadType_(redPayloadType),
      mediaPayloadType_(mediaPayloadType),
      remoteSsrc_(remoteSsrc),
      clock_(clock ? std::move(clock) : Clock(&utils::getTimeMicros)),
      packetPool_(std::move(packetPool)),
      rtpSession_(utils::rtp::RtpSession::create(mediaPayloadType, kClockRate, localSsrc, kReportInterval, clock_)) {
    rtpSession_->createReceiverReporter(remoteSsrc_);
    // The handler captures this, so whoever keeps the session from rtpSession() must not let it
    // send reports after this object is gone.
    rtpSession_->rtcpSender = [this](const std::uint8_t* bytes, std::size_t length) { onSessionRtcp(bytes, length); };
}

void RtpDepacketizer::onRtp(const std::uint8_t* datagram, std::size_t length) {
    std::uint32_t ssrc = 0;
    // The length test comes first and short-circuits the read, so a datagram without a full fixed
    // header is logged with SSRC 0.
    if (length < kRtpFixedHeaderSize || (ssrc = readU32(datagram + 8)) != remoteSsrc_) {
        TLV_LOG_WARN_LIMITED("received SSRC = " << ssrc << ", expected SSRC = " << remoteSsrc_);
        return;
    }
    // The top two bits hold the RTP version, which must be 2.
    if ((datagram[0] & 0xC0) != 0x80) {
        return;
    }
    // The session is told before the payload is examined, so a datagram dropped further down has
    // still been reported to it.
    rtpSession_->onRtpReceived(datagram, length);
    // Padding is no payload: cut off here, a packet with a false count dropped. One of padding
    // alone (a sender probing the path) goes on empty to keep the sequence whole; the jitter
    // buffer drops it on release.
    const std::size_t payloadEnd = utils::rtp::getRtpPayloadEnd(datagram, length);
    if (payloadEnd == 0) {
        return;
    }
    const bool paddingAlone = payloadEnd < length && payloadEnd == utils::rtp::getRtpPayloadOffset(datagram, length);
    // Padding alone leaves no RED block header to read, and removeRed would return null for it;
    // the plain copy keeps its sequence number in the stream.
    std::shared_ptr<Packet> packet = (datagram[1] & 0x7F) == redPayloadType_ && !paddingAlone
                                         ? removeRed(datagram, payloadEnd)
                                         : copyPacket(datagram, payloadEnd);
    if (!packet) {
        return;
    }
    std::uint8_t* bytes = packet->data;
    // The padding bytes are already cut off. With the bit left set, a later reader would take the
    // last payload byte for a padding count.
    bytes[0] = static_cast<std::uint8_t>(bytes[0] & ~kPaddingBit);
    packet->type = bytes[1] & 0x7F;
    packet->sequenceNumber = readU16(bytes + 2);
    packet->rtpTimestamp = readU32(bytes + 4);
    packet->isLastFragment = (bytes[1] & 0x80) ? 1 : 0;
    // By now the type is that of the primary block, so a FEC packet unwrapped from RED gets 0
    // here, as does any other type than the media one.
    packet->sendTime = packet->type == mediaPayloadType_ ? readSendTime(bytes, packet->size) : 0;
    if (packetOut) {
        packetOut(packet);
    } else {
        packetPool_->release(packet);
    }
}

std::shared_ptr<Packet> RtpDepacketizer::copyPacket(const std::uint8_t* datagram, std::size_t length) {
    // The pool's buffers and everything downstream hold at most kOutgoingSize bytes.
    if (length > Packet::kOutgoingSize) {
        return nullptr;
    }
    std::shared_ptr<Packet> packet = packetPool_->acquire();
    packet->reset();
    packet->reserve(Packet::kOutgoingSize);
    std::memcpy(packet->data, datagram, length);
    packet->size = static_cast<std::uint32_t>(length);
    return packet;
}

// RFC 2198: the primary block's payload type replaces the RED type, the marker bit stays.
// Redundant blocks repeat data that came in packets of their own: only the primary one is kept.
std::shared_ptr<Packet> RtpDepacketizer::removeRed(const std::uint8_t* datagram, std::size_t length) {
    const std::size_t headerSize = utils::rtp::getRtpPayloadOffset(datagram, length);
    if (headerSize == 0) {
        return nullptr;
    }
    std::size_t position = headerSize;
    std::size_t redundantBytes = 0;
    // Walks the 4-byte headers of the redundant blocks and sums their lengths, since the block
    // data follows only after the last header. A length has 10 bits, the low two of the third byte
    // and the whole fourth: 0x01 and 0x2C give 300.
    while (position < length && (datagram[position] & kRedFollowsBit) != 0) {
        if (position + kRedundantBlockHeaderSize > length) {
            return nullptr;
        }
        redundantBytes += ((datagram[position + 2] & 0x03U) << 8) | datagram[position + 3];
        position += kRedundantBlockHeaderSize;
    }
    if (position >= length) {
        return nullptr;
    }
    const std::uint8_t primaryType = datagram[position] & 0x7F;
    // The primary block's own header is one byte. With a 12-byte RTP header and one redundant
    // block of 300 bytes, position is 16 and the primary data starts at 16 + 1 + 300 = 317.
    const std::size_t primaryStart = position + 1 + redundantBytes;
    // The lengths come from the datagram and may point past its end. This test must precede the
    // subtraction, which would wrap around on unsigned values.
    if (primaryStart > length || headerSize + (length - primaryStart) > Packet::kOutgoingSize) {
        return nullptr;
    }
    std::shared_ptr<Packet> packet = packetPool_->acquire();
    packet->reset();
    packet->reserve(Packet::kOutgoingSize);
    std::memcpy(packet->data, datagram, headerSize);
    std::memcpy(packet->data + headerSize, datagram + primaryStart, length - primaryStart);
    packet->size = static_cast<std::uint32_t>(headerSize + length - primaryStart);
    packet->data[1] = static_cast<std::uint8_t>((datagram[1] & 0x80) | primaryType);
    return packet;
}

void RtpDepacketizer::onRtcp(const std::uint8_t* datagram, std::size_t length) {
    // Only the stream's own sender may move its clock mapping.
    if (!isSenderReport(datagram, length) || readU32(datagram + 4) != remoteSsrc_) {
        return;
    }
    rtpSession_->onSenderReport(datagram, length, clock_());
    // The 64-bit NTP time has its seconds at offset 8 and its fraction at offset 12; the RTP
    // timestamp of the same instant follows at 16. Together they form one sync point.
    const std::uint64_t ntpTime = (std::uint64_t{readU32(datagram + 8)} << 32) | readU32(datagram + 12);
    syncPoints_.add(remoteSsrc_, rtcp::ntpToMicroseconds(ntpTime), readU32(datagram + 16));
}

void RtpDepacketizer::stampCaptureTime(const std::shared_ptr<Packet>& packet) const {
    // Cleared first, so that both early returns leave 0, the mark for an unknown capture time.
    // Having no sync point yet is normal at the start and is not logged.
    packet->pts = 0;
    const std::optional<std::uint32_t> oldest = syncPoints_.oldestRtpTimestamp(remoteSsrc_);
    if (!oldest) {
        return;
    }
    const std::optional<std::int64_t> captureTime =
        syncPoints_.wallClockMicrosWithin(remoteSsrc_, packet->rtpTimestamp, kMaxTicksAfterSync);
    if (!captureTime) {
        TLV_LOG_WARN_LIMITED("packet older than synchronization for "
                             << remoteSsrc_ << ": packet = " << packet->rtpTimestamp << ", sync = " << *oldest);
        return;
    }
    packet->pts = static_cast<std::uint64_t>(*captureTime);
}

// Until the next sender report, stampCaptureTime gives 0 again.
void RtpDepacketizer::clearSync() {
    syncPoints_.clear();
}

void RtpDepacketizer::onSessionRtcp(const std::uint8_t* bytes, std::size_t length) {
    if (rtcpOut) {
        Packet borrowed(const_cast<std::uint8_t*>(bytes), static_cast<std::uint32_t>(length));
        rtcpOut(borrowed);
    }
    // A length field of 7 means 32 bytes: 8 of header and sender SSRC, then one 24-byte block. The
    // word at offset 12 holds the fraction lost in its top byte and the cumulative loss in the
    // other three, so 0x40000005 means 64/256 and 5 packets.
    if (reportOut && length >= 32 && bytes[1] == kReceiverReportType && readU16(bytes + 2) == 7) {
        reportOut(readU32(bytes + 8), readU32(bytes + 12) & 0xFFFFFF, bytes[12], readU32(bytes + 20));
    }
}

}  // namespace tlv::media::video
