#include "tlv_sdk/src/common/StratelException.h"

namespace tlv::comm {

namespace {
std::int32_t engineCodeForStreamerReason(std::int32_t streamerReason) {
    switch (streamerReason) {
    case error_code::kStreamerAuthUnsupported:
        return error_code::kNoAuthenticationResponse;
    case error_code::kStreamerVersionUnsupported:
        return error_code::kEngineVersionNotSupported;
    case error_code::kStreamerSignatureExpired:
    case error_code::kStreamerUnknownApplication:
    case error_code::kStreamerInvalidSignature:
        return error_code::kAuthenticationRejected;
    default:
        return error_code::kManagementProtocolError;
    }
}
}  // namespace

CommunicationException authenticationFailure(std::int32_t streamerReason,
                                             const std::string& explanation) {
    return CommunicationException("Failed to authenticate. " + explanation,
                                  engineCodeForStreamerReason(streamerReason));
}

}  // namespace tlv::comm
