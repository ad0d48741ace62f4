#pragma once

#include <cstddef>
#include <cstdint>

// Records, modes and callbacks shared by the voice engine's sub-interfaces.
namespace tlv::voice {

// Trace levels; a filter is an OR of them.
enum TraceLevel : unsigned {
    kTraceNone = 0,
    kTraceStateInfo = 0x0001,
    kTraceWarning = 0x0002,
    kTraceError = 0x0004,
    kTraceCritical = 0x0008,
    kTraceApiCall = 0x0010,
    kTraceDefault = 0x00ff,
    kTraceAll = 0xffff,
};

class TraceCallback {
public:
    // `message` is zero-terminated; `length` counts its characters.
    virtual void Print(TraceLevel level, const char* message, int length) = 0;
    virtual ~TraceCallback() = default;
};

// A codec as the codec interface takes it: payload type, name, RTP clock, samples per
// packet, channel count and bit rate.
struct CodecInst {
    int pltype = 0;
    char plname[32] = {};
    int plfreq = 0;
    int pacsize = 0;
    std::size_t channels = 0;
    int rate = 0;
};

// Outgoing packets of a channel; each returns the bytes sent, or a negative value.
class Transport {
public:
    virtual int SendPacket(int channel, const void* data, std::size_t length) = 0;
    virtual int SendRTCPPacket(int channel, const void* data, std::size_t length) = 0;
    virtual ~Transport() = default;
};

// Receive-side voice activity of a channel, told when the decision changes.
class VoERxVadCallback {
public:
    virtual void OnRxVad(int channel, int vadDecision) = 0;
    virtual ~VoERxVadCallback() = default;
};

enum OnHoldModes { kHoldSendAndPlay = 0, kHoldSendOnly = 1, kHoldPlayOnly = 2 };

enum NsModes {
    kNsUnchanged = 0,
    kNsDefault = 1,
    kNsConference = 2,
    kNsLowSuppression = 3,
    kNsModerateSuppression = 4,
    kNsHighSuppression = 5,
    kNsVeryHighSuppression = 6,
};

enum AgcModes { kAgcUnchanged = 0, kAgcDefault = 1, kAgcAdaptiveAnalog = 2, kAgcAdaptiveDigital = 3, kAgcFixedDigital = 4 };

enum EcModes { kEcUnchanged = 0, kEcDefault = 1, kEcConference = 2, kEcAec = 3, kEcAecm = 4 };

enum AecmModes {
    kAecmQuietEarpieceOrHeadset = 0,
    kAecmEarpiece = 1,
    kAecmLoudEarpiece = 2,
    kAecmSpeakerphone = 3,
    kAecmLoudSpeakerphone = 4,
};

enum VadModes { kVadConventional = 0, kVadAggressiveLow = 1, kVadAggressiveMid = 2, kVadAggressiveHigh = 3 };

enum StereoChannel { kStereoLeft = 0, kStereoRight = 1, kStereoBoth = 2 };

// Local file formats: a WAV file, or raw 16-bit mono PCM at the rate the name gives.
enum FileFormats { kFileFormatWavFile = 1, kFileFormatPcm16kHzFile = 7, kFileFormatPcm8kHzFile = 8, kFileFormatPcm32kHzFile = 9 };

}  // namespace tlv::voice
