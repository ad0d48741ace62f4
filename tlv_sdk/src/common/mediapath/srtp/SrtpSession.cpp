#include "tlv_sdk/src/common/mediapath/srtp/SrtpSession.h"

#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"

#include <srtp2/srtp.h>

namespace tlv::netio {
namespace {

constexpr unsigned long kReplayWindow = 1024;

// Initialises libsrtp once per process and shuts it down at process end.
class LibsrtpInitialisation {
public:
    LibsrtpInitialisation() : initialised_(srtp_init() == srtp_err_status_ok) {}
    ~LibsrtpInitialisation() {
        if (initialised_) {
            srtp_shutdown();
        }
    }

private:
    const bool initialised_;
};

void initialiseLibsrtpOnce() {
    static const LibsrtpInitialisation initialisation;
}

}  // namespace

SrtpSession::SrtpSession() {
    initialiseLibsrtpOnce();
}

SrtpSession::~SrtpSession() {
    release();
}

void SrtpSession::init(const std::string& profile, const SrtpKeyMaterial& keyMaterial, bool sending) {
    srtp_profile_t srtpProfile{};
    if (profile == kProfileAes128Sha1_80) {
        srtpProfile = srtp_profile_aes128_cm_sha1_80;
    } else if (profile == kProfileAes128Sha1_32) {
        srtpProfile = srtp_profile_aes128_cm_sha1_32;
    } else {
        throw StratelException("Unknown ciphersuite: " + profile, -1);
    }
    srtp_policy_t policy{};
    srtp_crypto_policy_set_from_profile_for_rtp(&policy.rtp, srtpProfile);
    // libsrtp keeps the 80-bit tag on RTCP for either profile.
    srtp_crypto_policy_set_from_profile_for_rtcp(&policy.rtcp, srtpProfile);
    SrtpKeyMaterial key = keyMaterial;
    policy.key = key.data();
    policy.ssrc.type = sending ? ssrc_any_outbound : ssrc_any_inbound;
    policy.ssrc.value = 0;
    policy.window_size = kReplayWindow;
    policy.allow_repeat_tx = 0;

    srtp_t created = nullptr;
    if (srtp_create(&created, &policy) != srtp_err_status_ok) {
        throw StratelException("Failed to init libsrtp context", -1);
    }
    release();
    session_ = created;
}

int SrtpSession::protect(std::uint8_t* packet, int& length, std::size_t capacity) {
    if (session_ == nullptr) {
        return srtp_err_status_no_ctx;
    }
    if (length < 0) {
        return srtp_err_status_bad_param;
    }
    const bool rtcp = utils::rtp::isRtcp(packet, std::size_t(length));
    std::uint32_t trailer = 0;
    const srtp_err_status_t trailerStatus = rtcp ? srtp_get_protect_rtcp_trailer_length(session_, 0, 0, &trailer)
                                                 : srtp_get_protect_trailer_length(session_, 0, 0, &trailer);
    if (trailerStatus != srtp_err_status_ok || std::size_t(length) + trailer > capacity) {
        return srtp_err_status_bad_param;
    }
    return rtcp ? srtp_protect_rtcp(session_, packet, &length) : srtp_protect(session_, packet, &length);
}

int SrtpSession::unprotect(std::uint8_t* packet, int& length) {
    if (session_ == nullptr) {
        return srtp_err_status_no_ctx;
    }
    if (length < 0) {
        return srtp_err_status_bad_param;
    }
    return utils::rtp::isRtcp(packet, std::size_t(length)) ? srtp_unprotect_rtcp(session_, packet, &length)
                                  : srtp_unprotect(session_, packet, &length);
}

void SrtpSession::release() {
    if (session_ == nullptr) {
        return;
    }
    const srtp_err_status_t status = srtp_dealloc(session_);
    if (status != srtp_err_status_ok) {
        TLV_LOG_WARN("Failed to deallocate libsrtp context. err is " << status);
    }
    session_ = nullptr;
}

}  // namespace tlv::netio
