#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tlv {

// Every failure of an engine call that must reach the caller is one of these:
// a message text plus a numeric code that travels on to responses, events and the C API.
class StratelException : public std::logic_error {
public:
    StratelException(const std::string& message, std::int32_t code)
        : std::logic_error(message), code_(code) {}
    explicit StratelException(const std::string& message)
        : StratelException(message, -1) {}

    std::int32_t code() const noexcept { return code_; }

private:
    std::int32_t code_;
};

// Raised by the plug-in interface, method handlers and description parsing.
class PluginException : public StratelException {
public:
    using StratelException::StratelException;
};

namespace logic {
class LogicException : public PluginException {
public:
    using PluginException::PluginException;
};
}  // namespace logic

namespace media {
class MediaException : public PluginException {
public:
    using PluginException::PluginException;
};
}  // namespace media

namespace comm {
class CommunicationException : public PluginException {
public:
    using PluginException::PluginException;
};
}  // namespace comm

// Error codes used across the engine. 0 means no error (C API only).
namespace error_code {
constexpr std::int32_t kNone = 0;
constexpr std::int32_t kUnspecified = -1;

// State, argument, internal and version errors of the API and logic layers.
constexpr std::int32_t kInvalidState = 1001;
constexpr std::int32_t kInvalidArgument = 1002;
constexpr std::int32_t kInternal = 1006;
constexpr std::int32_t kContainerTooOld = 1008;
constexpr std::int32_t kScreenSharingAlreadyStarted = 1010;

// Resolving, reaching and keeping the streamer and the media links.
constexpr std::int32_t kStreamerUnreachable = 2001;
constexpr std::int32_t kManagementConnectTimeout = 2002;
constexpr std::int32_t kAuthenticationRejected = 2003;
constexpr std::int32_t kNoAuthenticationResponse = 2004;
constexpr std::int32_t kMediaLinksFailed = 2005;
constexpr std::int32_t kStreamerDroppedConnection = 2006;
constexpr std::int32_t kManagementProtocolError = 2007;
constexpr std::int32_t kEngineVersionNotSupported = 2011;
constexpr std::int32_t kServiceUnreachable = 2012;
constexpr std::int32_t kProxyAuthenticationFailed = 2013;
constexpr std::int32_t kProxyConnectFailed = 2014;
constexpr std::int32_t kReplacedBySameUser = 2015;

// Device and media errors.
constexpr std::int32_t kNoCamera = 4001;
constexpr std::int32_t kInvalidAudioDevice = 4003;
constexpr std::int32_t kVoiceEngineFailed = 4005;
constexpr std::int32_t kScreenCaptureFailed = 4007;
constexpr std::int32_t kCapturedWindowClosed = 4008;

// Reason codes the streamer itself sends.
constexpr std::int32_t kStreamerAuthUnsupported = 6001;
constexpr std::int32_t kStreamerVersionUnsupported = 6003;
constexpr std::int32_t kStreamerSignatureExpired = 6005;
constexpr std::int32_t kStreamerUnknownApplication = 6006;
constexpr std::int32_t kStreamerInvalidSignature = 6007;
constexpr std::int32_t kStreamerFixedReconnectTiming = 6010;
}  // namespace error_code

namespace comm {
// Turns the streamer's answer to an authentication request into the exception the
// management link throws: "Failed to authenticate. " + explanation, with the engine code
// the streamer's reason maps to (2007 for reasons the engine does not know).
CommunicationException authenticationFailure(std::int32_t streamerReason,
                                             const std::string& explanation);
}  // namespace comm

}  // namespace tlv
