/*
 * Helpers for voice engine tests: they synthesise signals, push them through an engine, and
 * measure what comes back. VoiceEngineFixture owns the engine and its sub-interfaces. Audio enters
 * a sender channel in 10 ms frames, RecordingTransport stores the encoded packets, and
 * receiveAndPlay feeds those packets to a receiver channel while pulling the decoded samples. The
 * measuring functions then compare output with input by correlation at the best lag, per segment,
 * or by the level of one tone. Fixture methods report failures with EXPECT, so a failed step is
 * recorded and the code carries on.
 */
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include "tests/tlv_sdk/voice/CrossCorrelation.h"
#include "tests/tlv_sdk/support/CallCount.h"
#include "tests/tlv_sdk/support/ThreadSwitches.h"
#include "tlv_sdk/voice/core/EngineThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace tlv::voice::test {
namespace {
constexpr double kPi = 3.14159265358979323846;
// An upper bound only: a wait ends as soon as its condition holds, so the full time is spent only
// when the packets never come.
constexpr auto kGenerousWait = std::chrono::seconds(30);
}  // namespace

// Returns the difference between two readings of the threads' context-switch counters, taken
// around the life of a reference EngineThread. The tick count, not a fixed sleep, sets the length
// of the measurement, so the result should be judged against `ticks`. `clock` is declared outside
// the inner block because the reference thread's callback uses it by reference and must not
// outlive it.
std::uint64_t wakeupsOverTicks(const std::set<pid_t>& threads, int ticks) {
    const tlv::test::ProcessThreads self;
    const std::uint64_t before = self.contextSwitches(threads);
    tlv::test::CallCount clock;
    {
        EngineThread reference([&] { clock.add(); });
        EXPECT_TRUE(clock.waitFor(ticks));
    }
    return self.contextSwitches(threads) - before;
}

Samples sweep(double seconds, double fromHz, double toHz, double amplitude, int rateHz) {
    const auto count = static_cast<std::size_t>(seconds * rateHz);
    Samples out(count);
    double phase = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double frequency = fromHz + (toHz - fromHz) * static_cast<double>(i) / static_cast<double>(count);
        // Adding up the phase step by step keeps the wave continuous while the frequency moves.
        // Computing sin(2*pi*f*t) from the current frequency instead would make the tone glide
        // twice as fast as asked.
        phase += 2 * kPi * frequency / rateHz;
        // The cast does not clip, so `amplitude` has to stay within the 16-bit range.
        out[i] = static_cast<std::int16_t>(amplitude * std::sin(phase));
    }
    return out;
}

Samples speechLike(double seconds, int rateHz) {
    const auto count = static_cast<std::size_t>(seconds * rateHz);
    Samples out(count);
    double phase = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rateHz;
        // The pitch swings between 110 and 170 Hz, completing 0.7 cycles a second, so the signal
        // does not repeat exactly from one period to the next and a wrong lag correlates less
        // well.
        const double pitch = 140 + 30 * std::sin(2 * kPi * 0.7 * t);
        phase += 2 * kPi * pitch / rateHz;
        // Syllables of 250 ms; every fourth is a pause.
        const int syllable = static_cast<int>(t * 4);
        // The squared sine rises from 0 and returns to 0 within each syllable, so syllables join
        // without clicks. At t = 0.8 s, t * 4 is 3.2 and the syllable is 3, a pause; at t = 1.125
        // s it is 4.5, the full height of syllable 4.
        const double envelope = syllable % 4 == 3 ? 0.0 : std::pow(std::sin(kPi * (t * 4 - syllable)), 2);
        double value = 0;
        for (int harmonic = 1; harmonic <= 12; ++harmonic) {
            // Formant-like weighting around 500 Hz and 1500 Hz.
            const double f = pitch * harmonic;
            const double weight = std::exp(-std::pow((f - 500) / 300, 2)) + 0.6 * std::exp(-std::pow((f - 1500) / 400, 2));
            // Multiplying the one accumulated phase keeps the harmonics locked to the moving
            // pitch.
            value += weight * std::sin(harmonic * phase);
        }
        out[i] = static_cast<std::int16_t>(6000 * envelope * value);
    }
    return out;
}

Samples silence(double seconds, int rateHz) {
    return Samples(static_cast<std::size_t>(seconds * rateHz), 0);
}

double bestCorrelation(const Samples& input, const Samples& output, std::size_t maxLag, std::size_t* lag) {
    // Number of sample pairs that line up at a given lag. With 480 input and 500 output samples, a
    // shift of 100 leaves 400 pairs.
    const auto overlap = [&](std::size_t shift) {
        return shift < output.size() ? std::min(input.size(), output.size() - shift) : std::size_t{0};
    };
    // Running sums of squares with a leading zero: the energy of samples [a, b) is sums[b] -
    // sums[a]. This gives the energy under each lag without adding up the samples again.
    const auto energies = [](const Samples& samples) {
        std::vector<double> sums(samples.size() + 1, 0.0);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            sums[i + 1] = sums[i] + static_cast<double>(samples[i]) * samples[i];
        }
        return sums;
    };
    const std::vector<double> inputEnergy = energies(input);
    const std::vector<double> outputEnergy = energies(output);
    const std::vector<double> cross = crossCorrelation(input, output, maxLag);
    const auto correlation = [&](std::size_t shift, double sum) {
        const std::size_t length = overlap(shift);
        const double a = inputEnergy[length];
        const double b = outputEnergy[shift + length] - outputEnergy[shift];
        // Dividing by the energies of just the overlapping parts makes the value independent of
        // volume. Silence on either side has no defined correlation and counts as -1.
        return a > 0 && b > 0 ? sum / std::sqrt(a * b) : -1.0;
    };
    std::size_t bestShift = 0;
    // Starts below the -1 given for silence, so lag 0 is accepted first. The strict comparison
    // below keeps the smallest lag when several are equal.
    double best = -2;
    for (std::size_t shift = 0; shift <= maxLag; ++shift) {
        const double value = correlation(shift, cross[shift]);
        if (value > best) {
            best = value;
            bestShift = shift;
        }
    }
    if (lag != nullptr) {
        *lag = bestShift;
    }
    // The peak's sum once more, exactly.
    double sum = 0;
    for (std::size_t i = 0; i < overlap(bestShift); ++i) {
        sum += static_cast<double>(input[i]) * output[i + bestShift];
    }
    return correlation(bestShift, sum);
}

std::vector<SegmentMatch> matchSegments(const Samples& input, const Samples& output, std::size_t maxLag,
                                        std::size_t segmentSamples) {
    // Quieter than this is a pause between syllables, which holds nothing to find.
    constexpr double kVoicedRms = 100;
    std::vector<SegmentMatch> matches;
    // Only whole segments are compared: 1000 samples in segments of 300 start at 0, 300 and 600,
    // and the last 100 are left out. `segmentSamples` must be above zero, since it is also the
    // step of the loop.
    for (std::size_t start = 0; start + segmentSamples <= input.size(); start += segmentSamples) {
        if (rms(input, start, start + segmentSamples) < kVoicedRms) {
            continue;
        }
        // Indexes past the end are clamped to it, so the ranges built below stay valid when
        // `output` is shorter than `input`.
        const auto at = [](const Samples& samples, std::size_t index) {
            return samples.begin() + static_cast<std::ptrdiff_t>(std::min(index, samples.size()));
        };
        const Samples segment(at(input, start), at(input, start + segmentSamples));
        // Begins at the segment's own place in `output`, so the lag found is the delay itself and
        // not a position. A segment of 480 at 960 with a `maxLag` of 200 is searched for in
        // samples 960 to 1639.
        const Samples reach(at(output, start), at(output, start + segmentSamples + maxLag));
        SegmentMatch match;
        match.start = start;
        match.correlation = bestCorrelation(segment, reach, maxLag, &match.lag);
        matches.push_back(match);
    }
    return matches;
}

double segmentedCorrelation(const Samples& input, const Samples& output, std::size_t maxLag,
                            std::size_t segmentSamples) {
    std::vector<double> correlations;
    for (const SegmentMatch& match : matchSegments(input, output, maxLag, segmentSamples)) {
        correlations.push_back(match.correlation);
    }
    // No voiced segment was found, so there is no median to take; -1 reads as no match.
    if (correlations.empty()) {
        return -1;
    }
    // For an even count this is the upper of the two middle values: of four correlations, the
    // third smallest. nth_element puts that value in place without sorting the rest.
    const auto middle = correlations.begin() + static_cast<std::ptrdiff_t>(correlations.size() / 2);
    std::nth_element(correlations.begin(), middle, correlations.end());
    return *middle;
}

double rms(const Samples& samples, std::size_t from, std::size_t to) {
    double energy = 0;
    // The mean is taken over the samples that exist: asking for 50 to 200 of 100 samples averages
    // 50. An empty range gives 0.
    to = std::min(to, samples.size());
    for (std::size_t i = from; i < to; ++i) {
        energy += static_cast<double>(samples[i]) * samples[i];
    }
    return to > from ? std::sqrt(energy / static_cast<double>(to - from)) : 0;
}

std::vector<double> toneLevelsDb(const Samples& samples, int rateHz, double hz, std::size_t blockSamples) {
    const double coefficient = 2 * std::cos(2 * M_PI * hz / rateHz);
    std::vector<double> levels;
    // Each block starts with fresh filter state, so its level does not depend on earlier blocks. A
    // last partial block is ignored, and a block size of zero gives an empty result.
    for (std::size_t start = 0; blockSamples > 0 && start + blockSamples <= samples.size(); start += blockSamples) {
        double previous = 0;
        double beforePrevious = 0;
        double windowSum = 0;
        for (std::size_t i = 0; i < blockSamples; ++i) {
            const double window = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(blockSamples));
            windowSum += window;
            const double current = window * samples[start + i] / 32768.0 + coefficient * previous - beforePrevious;
            beforePrevious = previous;
            previous = current;
        }
        const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
        // A sine of amplitude A peaks at A * windowSum / 2, so this division leaves A squared:
        // full scale gives 0 dB, half scale about -6 dB. The 1e-30 floor keeps the logarithm
        // finite and limits the result to -300 dB.
        levels.push_back(10 * std::log10(std::max(power / (windowSum * windowSum / 4), 1e-30)));
    }
    return levels;
}

double toneLevelDb(const Samples& samples, int rateHz, double hz, std::size_t blockSamples) {
    std::vector<double> levels = toneLevelsDb(samples, rateHz, hz, blockSamples);
    if (levels.empty()) {
        // The same value as the floor in toneLevelsDb, so too few samples for one block read as no
        // tone.
        return -300;
    }
    std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2), levels.end());
    return levels[levels.size() / 2];
}

int RecordingTransport::SendPacket(int, const void* data, std::size_t length) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        packets_.emplace_back(bytes, bytes + length);
    }
    // Notified after the lock is released, so a woken waiter need not block on it again.
    arrived_.notify_all();
    return static_cast<int>(length);
}

// Kept apart from the RTP packets and without a notification, since waitForPackets counts RTP
// only.
int RecordingTransport::SendRTCPPacket(int, const void* data, std::size_t length) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    rtcp_.emplace_back(bytes, bytes + length);
    return static_cast<int>(length);
}

bool RecordingTransport::waitForPackets(std::size_t count) {
    std::unique_lock<std::mutex> guard(lock_);
    return arrived_.wait_for(guard, kGenerousWait, [&] { return packets_.size() >= count; });
}

// Returns a copy made under the lock, so the caller can read it while more packets arrive.
std::vector<Packet> RecordingTransport::packets() {
    std::lock_guard<std::mutex> guard(lock_);
    return packets_;
}

std::vector<Packet> RecordingTransport::rtcpPackets() {
    std::lock_guard<std::mutex> guard(lock_);
    return rtcp_;
}

CodecInst opusCodec() {
    CodecInst codec;
    codec.pltype = 111;
    std::strcpy(codec.plname, "opus");
    codec.plfreq = 48000;
    // 960 samples at 48 kHz are 20 ms, or two frames of kFrame. sendAndCollect and receiveAndPlay
    // both count on this ratio.
    codec.pacsize = 960;
    codec.channels = 2;
    codec.rate = 64000;
    return codec;
}

VoiceEngineFixture::VoiceEngineFixture(AudioDeviceBackend* device) : engine(VoiceEngine::Create()) {
    base = VoEBase::GetInterface(engine);
    codec = VoECodec::GetInterface(engine);
    file = VoEFile::GetInterface(engine);
    network = VoENetwork::GetInterface(engine);
    rtp = VoERTP_RTCP::GetInterface(engine);
    hardware = VoEHardware::GetInterface(engine);
    sync = VoEVideoSync::GetInterface(engine);
    volume = VoEVolumeControl::GetInterface(engine);
    processing = VoEAudioProcessing::GetInterface(engine);
    media = VoEExternalMedia::GetInterface(engine);
    EXPECT_EQ(base->Init(device), 0);
    // Without a device, sendAndCollect supplies the recorded audio and pull takes the playout, so
    // both directions are switched over here before a channel exists.
    if (device == nullptr) {
        EXPECT_EQ(media->SetExternalRecordingStatus(true), 0);
        EXPECT_EQ(media->SetExternalPlayoutStatus(true), 0);
    }
}

VoiceEngineFixture::~VoiceEngineFixture() {
    // Tear-down runs in this order: stop the engine, release each interface obtained in the
    // constructor once, then delete the engine.
    base->Terminate();
    for (VoESubInterface* each : std::initializer_list<VoESubInterface*>{
             base, codec, file, network, rtp, hardware, sync, volume, processing, media}) {
        each->Release();
    }
    EXPECT_TRUE(VoiceEngine::Delete(engine));
}

int VoiceEngineFixture::createSender(Transport& transport, std::uint32_t ssrc) {
    const int channel = base->CreateChannel();
    EXPECT_GE(channel, 0);
    // Registered before StartSend, so the first packet already has somewhere to go. Nothing here
    // unregisters it, so `transport` must stay alive while the channel can send.
    EXPECT_EQ(network->RegisterExternalTransport(channel, transport), 0);
    EXPECT_EQ(rtp->SetRTPAudioLevelIndicationStatus(channel, true, 1), 0);
    EXPECT_EQ(rtp->SetLocalSSRC(channel, ssrc), 0);
    EXPECT_EQ(rtp->SetRTCPStatus(channel, false), 0);
    EXPECT_EQ(codec->SetSendCodec(channel, opusCodec()), 0);
    EXPECT_EQ(base->StartSend(channel), 0);
    return channel;
}

int VoiceEngineFixture::createReceiver() {
    const int channel = base->CreateChannel();
    EXPECT_GE(channel, 0);
    EXPECT_EQ(codec->SetRecPayloadType(channel, opusCodec()), 0);
    EXPECT_EQ(rtp->SetRTCPStatus(channel, false), 0);
    EXPECT_EQ(base->StartReceive(channel), 0);
    EXPECT_EQ(base->StartPlayout(channel), 0);
    return channel;
}

std::vector<Packet> VoiceEngineFixture::sendAndCollect(RecordingTransport& transport, const Samples& samples) {
    // The transport keeps packets from earlier calls, so this count marks where the new ones
    // begin.
    const std::size_t before = transport.packets().size();
    const std::size_t frames = samples.size() / kFrame;
    for (std::size_t i = 0; i < frames; ++i) {
        EXPECT_EQ(media->ExternalRecordingInsertData(samples.data() + i * kFrame, kFrame, kRate, 0), 0);
    }
    // Two frames make one packet: 4800 samples are 10 frames and 5 new packets. Samples beyond the
    // last whole frame are not sent.
    EXPECT_TRUE(transport.waitForPackets(before + frames / 2));
    auto all = transport.packets();
    return std::vector<Packet>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
}

Samples VoiceEngineFixture::pull(std::size_t frames) {
    Samples out;
    Samples frame(kFrame);
    for (std::size_t i = 0; i < frames; ++i) {
        int length = 0;
        EXPECT_EQ(media->ExternalPlayoutGetData(frame.data(), kRate, 0, length), 0);
        EXPECT_EQ(length, static_cast<int>(kFrame));
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

Samples VoiceEngineFixture::receiveAndPlay(int channel, const std::vector<Packet>& packets,
                                           const std::vector<bool>& drop) {
    Samples out;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        // `drop` may be shorter than `packets`; those beyond its end are delivered.
        if (i >= drop.size() || !drop[i]) {
            EXPECT_EQ(network->ReceivedRTPPacket(channel, packets[i].data(), packets[i].size()), 0);
        }
        // Playout advances 20 ms for a dropped packet too, so the output stays in step with the
        // packet sequence and the engine has to fill the gap.
        const Samples played = pull(2);
        out.insert(out.end(), played.begin(), played.end());
    }
    return out;
}

}  // namespace tlv::voice::test
