#pragma once

#include <cstdint>

// Wall-clock time in RTCP's NTP form and the round-trip time of a report block.
namespace tlv::media::rtcp {

// Seconds since 1900 in the high 32 bits (wrapping with the 32-bit field), the fraction of a
// second in units of 2^-32 s in the low 32 bits.
std::uint64_t toNtpTime(std::int64_t microsSince1970);

// Inverse of toNtpTime. NTP seconds below 0x83AA7E80 belong to the next NTP era (from 2036).
std::int64_t ntpToMicroseconds(std::uint64_t ntpTime);

// Bits 16..47 of an NTP time: the form of LSR in RTCP reports.
inline std::uint32_t middleBits(std::uint64_t ntpTime) {
    return static_cast<std::uint32_t>(ntpTime >> 16);
}

// Round-trip time in whole milliseconds from the LSR and DLSR of a 24-byte RTCP report block
// received at arrivalMicros (since 1970); a wrap of the middle word's 16-bit seconds between
// report and answer still gives the true time; 0 when the block carries neither value or the
// answer would precede the report.
std::int32_t computeRttMs(const std::uint8_t* reportBlock, std::int64_t arrivalMicros);

}  // namespace tlv::media::rtcp
