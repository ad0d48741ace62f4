#pragma once

#include <cstddef>
#include <cstdint>

// Reading RTCP receiver reports for a sending RTP stream. NTP conversion and the round-trip
// time live beside the session helpers ("tlv_sdk/src/common/mediapath/rtp/NtpTime.h").
namespace tlv::media::rtcp {

constexpr std::size_t kReportBlockSize = 24;

// The packet when it is a receiver report with no block (length field 1) or with one whole
// block (length field 7, at least 32 bytes); otherwise null.
const std::uint8_t* asReceiverReport(const std::uint8_t* bytes, std::size_t length);

// The first report block of a packet accepted by asReceiverReport, or null when it has none.
const std::uint8_t* reportBlockOf(const std::uint8_t* receiverReport);

}  // namespace tlv::media::rtcp
