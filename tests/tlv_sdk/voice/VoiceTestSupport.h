#pragma once

#include "tlv_sdk/voice/VoEAudioProcessing.h"
#include "tlv_sdk/voice/VoEBase.h"
#include "tlv_sdk/voice/VoECodec.h"
#include "tlv_sdk/voice/VoEExternalMedia.h"
#include "tlv_sdk/voice/VoEFile.h"
#include "tlv_sdk/voice/VoEHardware.h"
#include "tlv_sdk/voice/VoENetwork.h"
#include "tlv_sdk/voice/VoERTP_RTCP.h"
#include "tlv_sdk/voice/VoEVideoSync.h"
#include "tlv_sdk/voice/VoEVolumeControl.h"
#include "tlv_sdk/voice/VoiceEngineErrors.h"

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tlv::voice::test {

using Samples = std::vector<std::int16_t>;
using Packet = std::vector<std::uint8_t>;

constexpr int kRate = 48000;
constexpr std::size_t kFrame = 480;  // 10 ms at 48 kHz

// Signals made here, so no recording of unknown origin is needed.
// A tone gliding from `fromHz` to `toHz`.
Samples sweep(double seconds, double fromHz, double toHz, double amplitude = 8000, int rateHz = kRate);
// Voiced syllables (a harmonic series with a moving pitch under a 4 Hz envelope) and pauses.
Samples speechLike(double seconds, int rateHz = kRate);
Samples silence(double seconds, int rateHz = kRate);

// Best normalised cross-correlation of `output` against `input` over lags up to `maxLag`.
double bestCorrelation(const Samples& input, const Samples& output, std::size_t maxLag, std::size_t* lag = nullptr);
// Whether `output` holds `input` when the delay between them may change along the way, as a
// jitter buffer's does when the audio comes late or in bursts: each voiced segment of `input`
// (silent ones skipped) at its own best lag up to `maxLag` after its place, the median of
// their correlations. One lag for the whole signal would split it at each change of delay.
double segmentedCorrelation(const Samples& input, const Samples& output, std::size_t maxLag,
                            std::size_t segmentSamples);
// The segments behind segmentedCorrelation: where each starts in `input`, its lag and correlation.
struct SegmentMatch {
    std::size_t start = 0;
    std::size_t lag = 0;
    double correlation = -1;
};
std::vector<SegmentMatch> matchSegments(const Samples& input, const Samples& output, std::size_t maxLag,
                                        std::size_t segmentSamples);
double rms(const Samples& samples, std::size_t from, std::size_t to);
// The power of one frequency in the samples, in dB of a full-scale sine: the median over blocks of
// `blockSamples` (Hann-windowed Goertzel in each). A tone that plays throughout keeps its level
// when its phase jumps, as a jitter buffer's drops and concealment make it do, while the click of
// such a jump, in a few blocks only, does not count as a tone at every frequency.
double toneLevelDb(const Samples& samples, int rateHz, double hz, std::size_t blockSamples);
// The same power in each block, in their order: where a tone drops out along the way.
std::vector<double> toneLevelsDb(const Samples& samples, int rateHz, double hz, std::size_t blockSamples);

// Wake-ups of `threads` while a reference thread ticks every 10 ms for `ticks` times, as the
// engine's clocks do while they run: a loaded machine slows both alike.
std::uint64_t wakeupsOverTicks(const std::set<pid_t>& threads, int ticks);

// Keeps every packet the engine sends; waits for them without sleeping.
class RecordingTransport : public Transport {
public:
    int SendPacket(int channel, const void* data, std::size_t length) override;
    int SendRTCPPacket(int channel, const void* data, std::size_t length) override;

    // True once `count` RTP packets were sent in all (false after a generous wait).
    bool waitForPackets(std::size_t count);
    std::vector<Packet> packets();
    std::vector<Packet> rtcpPackets();

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<Packet> packets_;
    std::vector<Packet> rtcp_;
};

// An engine with every sub-interface, initialised on `device`; without one, external media on.
class VoiceEngineFixture {
public:
    explicit VoiceEngineFixture(AudioDeviceBackend* device = nullptr);
    ~VoiceEngineFixture();

    // A channel sending Opus through `transport` with SSRC and audio-level extension id 1.
    int createSender(Transport& transport, std::uint32_t ssrc);
    // A channel decoding Opus under payload type 111, receiving and playing.
    int createReceiver();
    // Pushes `samples` 10 ms at a time and waits until the sender made one packet per 20 ms.
    std::vector<Packet> sendAndCollect(RecordingTransport& transport, const Samples& samples);
    // Feeds each packet (skipping those `drop` names) and pulls 20 ms of playout after it.
    Samples receiveAndPlay(int channel, const std::vector<Packet>& packets, const std::vector<bool>& drop = {});
    Samples pull(std::size_t frames);

    VoiceEngine* engine = nullptr;
    VoEBase* base = nullptr;
    VoECodec* codec = nullptr;
    VoEFile* file = nullptr;
    VoENetwork* network = nullptr;
    VoERTP_RTCP* rtp = nullptr;
    VoEHardware* hardware = nullptr;
    VoEVideoSync* sync = nullptr;
    VoEVolumeControl* volume = nullptr;
    VoEAudioProcessing* processing = nullptr;
    VoEExternalMedia* media = nullptr;
};

CodecInst opusCodec();

}  // namespace tlv::voice::test
