#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

#include "tlv_sdk/src/common/Log.h"

#include <cstring>

namespace tlv::utils::rtp {
namespace {

constexpr std::size_t kRtcpHeadSize = 12;

std::uint16_t lengthField(const std::uint8_t* packet) {
    return readU16(packet + 2);
}

}  // namespace

bool isRtcp(const std::uint8_t* packet, std::size_t length) {
    return length > 3 && packet[1] >= kRtcpSenderReport && packet[1] <= kRtcpXr;
}

bool isRtcpSenderReport(const std::uint8_t* packet, std::size_t length) {
    if (length < 4 || packet[1] != kRtcpSenderReport) {
        return false;
    }
    const std::uint16_t words = lengthField(packet);
    return (words == 6 && length >= 28) || (words == 12 && length >= 52);
}

bool isRtcpReceiverReport(const std::uint8_t* packet, std::size_t length) {
    if (length < 8 || packet[1] != kRtcpReceiverReport) {
        return false;
    }
    const std::uint16_t words = lengthField(packet);
    return words == 1 || (words == 7 && length >= 32);
}

bool isRtcpApp(const std::uint8_t* packet, std::size_t length) {
    return length >= kRtcpHeadSize && packet[1] == kRtcpApp;
}

bool isRtcpAppWithName(const std::uint8_t* packet, std::size_t length, const std::string& name) {
    return isRtcpApp(packet, length) && name.size() == 4 && std::memcmp(packet + 8, name.data(), 4) == 0;
}

std::string getRtcpAppName(const std::uint8_t* packet, std::size_t length) {
    if (!isRtcpApp(packet, length)) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(packet + 8), 4);
}

bool isRemb(const std::uint8_t* packet, std::size_t length) {
    return length >= 24 && (packet[0] >> 6) == 2 && (packet[0] & 0x20) == 0 && (packet[0] & 0x1F) == 15 &&
           packet[1] == kRtcpPayloadFeedback && readU32(packet + 8) == 0 && std::memcmp(packet + 12, "REMB", 4) == 0;
}

bool isRtcpXr(const std::uint8_t* packet, std::size_t length) {
    return length >= 8 && packet[1] == kRtcpXr;
}

std::optional<std::uint32_t> getReportBlockSsrc(const std::uint8_t* packet, std::size_t length) {
    if (!isRtcpReceiverReport(packet, length) || lengthField(packet) != 7) {
        return std::nullopt;
    }
    return readU32(packet + 8);
}

RtcpBody getRtcpBody(const std::uint8_t* packet, std::size_t length) {
    if (!isRtcp(packet, length)) {
        return {};
    }
    const std::size_t declared = std::size_t{lengthField(packet)} * 4;
    if (declared <= kRtcpHeadSize - 4 || declared + 4 > length) {
        return {};
    }
    return {packet + kRtcpHeadSize, declared + 4 - kRtcpHeadSize};
}

bool getRtcpSsrc(const std::uint8_t* packet, std::size_t length, std::uint32_t& ssrc) {
    if (isRtcp(packet, length)) {
        const std::uint8_t type = packet[1];
        const bool known = isRtcpSenderReport(packet, length) || isRtcpReceiverReport(packet, length) ||
                           (length >= 12 && (type == kRtcpApp || type == kRtcpTransportFeedback ||
                                             type == kRtcpPayloadFeedback)) ||
                           (length >= 8 && type == kRtcpXr);
        if (!known) {
            TLV_LOG_WARN_LIMITED("Wrong RTCP packet type " << int{type});
            return false;
        }
        ssrc = readU32(packet + 4);
        return true;
    }
    if (length >= 12 && (packet[0] >> 6) == 2) {
        ssrc = readU32(packet + 8);
        return true;
    }
    TLV_LOG_WARN_LIMITED("Unknown packet type. Could not get SSRC");
    return false;
}

}  // namespace tlv::utils::rtp
