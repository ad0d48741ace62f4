#pragma once

#include "tlv_sdk/src/common/mediapath/srtp/SrtpKeyMaterial.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct srtp_ctx_t_;

namespace tlv::netio {

// Protects (sending) or checks and decrypts (receiving) the RTP and RTCP packets of one
// direction of a media link. Used by one media transport on its thread.
class SrtpSession {
public:
    static constexpr const char* kProfileAes128Sha1_80 = "AES_CM_128_HMAC_SHA1_80";
    static constexpr const char* kProfileAes128Sha1_32 = "AES_CM_128_HMAC_SHA1_32";

    SrtpSession();
    ~SrtpSession();

    SrtpSession(const SrtpSession&) = delete;
    SrtpSession& operator=(const SrtpSession&) = delete;

    // Keys a new libsrtp session and then drops the previous one. Throws
    // tlv::StratelException (-1) for an unknown profile or when libsrtp refuses; the previous
    // session is kept then.
    void init(const std::string& profile, const SrtpKeyMaterial& keyMaterial, bool sending);

    // Both work in place and update length; they return libsrtp's status (0 = success).
    // protect refuses (bad parameter) a packet whose tag would not fit into capacity bytes.
    // RTCP is told from RTP by utils::rtp::isRtcp.
    int protect(std::uint8_t* packet, int& length, std::size_t capacity);
    int unprotect(std::uint8_t* packet, int& length);

private:
    void release();

    srtp_ctx_t_* session_ = nullptr;
};

}  // namespace tlv::netio
