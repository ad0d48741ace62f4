#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Recognising RTCP packets and taking SSRCs out of RTP and RTCP packets. Every function
// checks the given length before it reads.
namespace tlv::utils::rtp {

constexpr std::uint8_t kRtcpSenderReport = 200;
constexpr std::uint8_t kRtcpReceiverReport = 201;
constexpr std::uint8_t kRtcpSdes = 202;
constexpr std::uint8_t kRtcpBye = 203;
constexpr std::uint8_t kRtcpApp = 204;
constexpr std::uint8_t kRtcpTransportFeedback = 205;
constexpr std::uint8_t kRtcpPayloadFeedback = 206;
constexpr std::uint8_t kRtcpXr = 207;

// A packet of more than 3 bytes whose second byte is an RTCP type (200 to 207): how RTCP is
// told from RTP on a shared link (RFC 5761).
bool isRtcp(const std::uint8_t* packet, std::size_t length);

// An SR without or with one report block.
bool isRtcpSenderReport(const std::uint8_t* packet, std::size_t length);
// An RR without or with one report block.
bool isRtcpReceiverReport(const std::uint8_t* packet, std::size_t length);
bool isRtcpApp(const std::uint8_t* packet, std::size_t length);
bool isRtcpAppWithName(const std::uint8_t* packet, std::size_t length, const std::string& name);
// The 4-byte name of an APP packet; empty for anything else.
std::string getRtcpAppName(const std::uint8_t* packet, std::size_t length);
bool isRemb(const std::uint8_t* packet, std::size_t length);
bool isRtcpXr(const std::uint8_t* packet, std::size_t length);

// SSRC of the report block of an RR with exactly one block.
std::optional<std::uint32_t> getReportBlockSsrc(const std::uint8_t* packet, std::size_t length);

struct RtcpBody {
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
};
// The bytes after the 12-byte head of an RTCP packet (the data of an APP packet), as far as
// the packet's length field says and the buffer holds; no data when there are none.
RtcpBody getRtcpBody(const std::uint8_t* packet, std::size_t length);

// Sender SSRC of an RTCP packet or SSRC of an RTP packet; false (logged) for others.
bool getRtcpSsrc(const std::uint8_t* packet, std::size_t length, std::uint32_t& ssrc);

}  // namespace tlv::utils::rtp
