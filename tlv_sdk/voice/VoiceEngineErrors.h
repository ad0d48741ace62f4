#pragma once

// Codes `VoEBase::LastError` reports after a failed call.
namespace tlv::voice::error {

constexpr int kNone = 0;
constexpr int kNotInitialized = 8001;
constexpr int kInvalidChannel = 8002;
constexpr int kInvalidArgument = 8003;
constexpr int kCodecNotAvailable = 8004;
constexpr int kCodecFailed = 8005;
constexpr int kFileFailed = 8006;
constexpr int kNoDevice = 8007;
constexpr int kDeviceFailed = 8008;
constexpr int kProcessingFailed = 8009;
constexpr int kWrongState = 8010;
constexpr int kNoTransport = 8011;

}  // namespace tlv::voice::error
