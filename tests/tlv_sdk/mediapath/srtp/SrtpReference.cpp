#include "tests/tlv_sdk/mediapath/srtp/SrtpReference.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

namespace tlv::test {

Bytes fromHex(const char* hex) {
    Bytes bytes;
    for (const char* p = hex; p[0] && p[1]; p += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    }
    return bytes;
}

Bytes srtpKeystream(const SrtpSessionKeys& keys, std::uint32_t ssrc, std::uint64_t packetIndex, std::size_t length) {
    // IV = (salt * 2^16) XOR (SSRC * 2^64) XOR (index * 2^16); the block counter fills the low 16 bits.
    std::uint8_t iv[16] = {};
    for (int i = 0; i < 14; ++i) {
        iv[i] = keys.cipherSalt[i];
    }
    for (int i = 0; i < 4; ++i) {
        iv[4 + i] ^= static_cast<std::uint8_t>(ssrc >> (24 - 8 * i));
    }
    for (int i = 0; i < 6; ++i) {
        iv[8 + i] ^= static_cast<std::uint8_t>(packetIndex >> (40 - 8 * i));
    }
    Bytes keystream;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(context, EVP_aes_128_ecb(), nullptr, keys.cipherKey.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(context, 0);
    for (std::uint16_t counter = 0; keystream.size() < length; ++counter) {
        std::uint8_t block[16];
        std::copy(iv, iv + 16, block);
        block[14] = static_cast<std::uint8_t>(counter >> 8);
        block[15] = static_cast<std::uint8_t>(counter);
        std::uint8_t out[32];
        int outLength = 0;
        EVP_EncryptUpdate(context, out, &outLength, block, 16);
        keystream.insert(keystream.end(), out, out + outLength);
    }
    EVP_CIPHER_CTX_free(context);
    keystream.resize(length);
    return keystream;
}

Bytes referenceProtectRtp(const SrtpSessionKeys& keys, const Bytes& rtpPacket, std::size_t tagLength) {
    constexpr std::size_t kHeader = 12;
    const std::uint32_t ssrc = (std::uint32_t{rtpPacket[8]} << 24) | (rtpPacket[9] << 16) | (rtpPacket[10] << 8) | rtpPacket[11];
    const std::uint16_t sequence = static_cast<std::uint16_t>((rtpPacket[2] << 8) | rtpPacket[3]);
    Bytes protectedPacket = rtpPacket;
    const Bytes keystream = srtpKeystream(keys, ssrc, sequence, rtpPacket.size() - kHeader);
    for (std::size_t i = kHeader; i < protectedPacket.size(); ++i) {
        protectedPacket[i] ^= keystream[i - kHeader];
    }
    Bytes authenticated = protectedPacket;
    authenticated.insert(authenticated.end(), {0, 0, 0, 0});  // roll-over counter
    std::uint8_t tag[20];
    unsigned tagSize = 0;
    HMAC(EVP_sha1(), keys.authKey.data(), static_cast<int>(keys.authKey.size()), authenticated.data(),
         authenticated.size(), tag, &tagSize);
    protectedPacket.insert(protectedPacket.end(), tag, tag + tagLength);
    return protectedPacket;
}

}  // namespace tlv::test
