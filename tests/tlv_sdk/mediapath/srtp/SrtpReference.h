#pragma once

#include <cstdint>
#include <vector>

namespace tlv::test {

using Bytes = std::vector<std::uint8_t>;

Bytes fromHex(const char* hex);

// Session keys of one SRTP stream, as RFC 3711 derives them from a master key.
struct SrtpSessionKeys {
    Bytes cipherKey;  // 16 bytes
    Bytes cipherSalt; // 14 bytes
    Bytes authKey;    // 20 bytes
};

// AES-128 counter mode keystream of RFC 3711 (section 4.1.1) for one RTP packet.
Bytes srtpKeystream(const SrtpSessionKeys& keys, std::uint32_t ssrc, std::uint64_t packetIndex, std::size_t length);

// SRTP protection of an RTP packet (12-byte header, no CSRC, roll-over counter 0) written
// straight from RFC 3711 with OpenSSL's AES and HMAC, independent of libsrtp.
Bytes referenceProtectRtp(const SrtpSessionKeys& keys, const Bytes& rtpPacket, std::size_t tagLength);

}  // namespace tlv::test
