// CPU per 10 ms frame of our voice engine against the libraries it is built on, called
// directly in the same run and interleaved per second of audio so both see the same
// machine state:
//   send:    external recording -> processing (NS, AGC, conference echo control, high-pass)
//            -> Opus -> RTP, against webrtc-audio-processing + opus_encode of the same frames;
//   receive: RTP into 1 or 8 channels -> jitter buffer -> Opus -> mix -> external playout,
//            against opus_decode of the same packets per channel and a plain sum.
// Counters: microseconds per 10 ms frame of each, and ours / raw (goal: at most 1.5).
// The floor under a received tone, per stage of our path, beside GStreamer's Opus elements at the
// same bitrate: a steady 1013 Hz sine at -10.5 dBFS sent and received; "tone_dbfs" its level
// heard, "floor_db" how far the level at 1361 Hz (which nobody sends) lies below it (medians over
// 100 ms blocks after the first second). Stages: GStreamer opusenc ! opusdec (0); our path with
// no processing (1), with noise suppression (2), gain control (3), echo control while a far-end
// tone plays (4), and all of them as the desktop sets them (5).
#include "tests/tlv_sdk/support/ChildProcess.h"
#include "tests/tlv_sdk/support/PulseAudioDaemon.h"
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

#include <benchmark/benchmark.h>

#include <opus/opus.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tlv::voice::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kFramesPerRound = 100;  // one second

double microsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void configureAsTheDesktop(VoiceEngineFixture& voice) {
    voice.processing->SetNsStatus(true, kNsConference);
    voice.processing->SetEcStatus(true, kEcConference);
    voice.processing->SetAgcStatus(true, kAgcAdaptiveAnalog);
    voice.processing->EnableHighPassFilter(true);
}

// The processing and encoder our send path uses, set up the same way, called directly.
class RawSendPath {
public:
    RawSendPath() : apm_(webrtc::AudioProcessing::Create()) {
        apm_->noise_suppression()->set_level(webrtc::NoiseSuppression::kHigh);
        apm_->noise_suppression()->Enable(true);
        apm_->echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kHighSuppression);
        apm_->echo_cancellation()->Enable(true);
        apm_->gain_control()->set_analog_level_limits(0, 255);
        apm_->gain_control()->set_mode(webrtc::GainControl::kAdaptiveAnalog);
        apm_->gain_control()->Enable(true);
        apm_->high_pass_filter()->Enable(true);
        apm_->voice_detection()->Enable(true);
        int error = 0;
        encoder_ = opus_encoder_create(48000, 2, OPUS_APPLICATION_VOIP, &error);
        opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(64000));
        opus_encoder_ctl(encoder_, OPUS_SET_INBAND_FEC(1));
        opus_encoder_ctl(encoder_, OPUS_SET_PACKET_LOSS_PERC(10));
    }
    ~RawSendPath() { opus_encoder_destroy(encoder_); }

    void frame(const std::int16_t* samples) {
        for (std::size_t i = 0; i < kFrame; ++i) {
            buffer_[i] = samples[i] / 32768.0f;
        }
        float* channels[] = {buffer_.data()};
        const webrtc::StreamConfig config(48000, 1);
        apm_->set_stream_delay_ms(0);
        apm_->gain_control()->set_stream_analog_level(255);
        apm_->ProcessStream(channels, config, config, channels);
        for (std::size_t i = 0; i < kFrame; ++i) {
            const auto value = static_cast<std::int16_t>(buffer_[i] * 32767.0f);
            stereo_[2 * (pending_ + i)] = value;
            stereo_[2 * (pending_ + i) + 1] = value;
        }
        pending_ += kFrame;
        if (pending_ == 2 * kFrame) {
            benchmark::DoNotOptimize(opus_encode(encoder_, stereo_.data(), 960, packet_.data(), 1500));
            pending_ = 0;
        }
    }

private:
    std::unique_ptr<webrtc::AudioProcessing> apm_;
    OpusEncoder* encoder_ = nullptr;
    std::vector<float> buffer_ = std::vector<float>(kFrame);
    std::vector<std::int16_t> stereo_ = std::vector<std::int16_t>(2 * 960);
    std::vector<std::uint8_t> packet_ = std::vector<std::uint8_t>(1500);
    std::size_t pending_ = 0;
};

void reportRatio(benchmark::State& state, double ours, double raw) {
    const double frames = static_cast<double>(state.iterations() * kFramesPerRound);
    state.counters["ours_us_per_frame"] = ours / frames;
    state.counters["raw_us_per_frame"] = raw / frames;
    state.counters["ours_over_raw"] = ours / raw;
}

void BM_CaptureProcessEncode(benchmark::State& state) {
    RecordingTransport transport;
    VoiceEngineFixture voice;
    configureAsTheDesktop(voice);
    voice.createSender(transport, 1);
    RawSendPath raw;
    const Samples signal = speechLike(1.0);
    double oursMicros = 0;
    double rawMicros = 0;
    std::size_t packets = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (std::size_t i = 0; i < kFramesPerRound; ++i) {
            voice.media->ExternalRecordingInsertData(signal.data() + i * kFrame, kFrame, kRate, 0);
        }
        packets += kFramesPerRound / 2;
        transport.waitForPackets(packets);
        oursMicros += microsSince(start);

        start = Clock::now();
        for (std::size_t i = 0; i < kFramesPerRound; ++i) {
            raw.frame(signal.data() + i * kFrame);
        }
        rawMicros += microsSince(start);
    }
    reportRatio(state, oursMicros, rawMicros);
}

void BM_ReceiveDecodeMix(benchmark::State& state) {
    const auto channels = static_cast<std::size_t>(state.range(0));
    RecordingTransport transport;
    VoiceEngineFixture voice;
    voice.createSender(transport, 1);
    const std::vector<Packet> packets = voice.sendAndCollect(transport, speechLike(1.0));
    std::vector<int> receivers;
    std::vector<OpusDecoder*> decoders;
    for (std::size_t c = 0; c < channels; ++c) {
        receivers.push_back(voice.createReceiver());
        int error = 0;
        decoders.push_back(opus_decoder_create(48000, 2, &error));
    }
    std::vector<std::int16_t> decoded(2 * 960);
    std::vector<std::int32_t> mix(960);
    double oursMicros = 0;
    double rawMicros = 0;
    std::uint32_t sent = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (Packet packet : packets) {
            // Numbering continues from round to round, as a live stream's does.
            utils::rtp::writeU16(packet.data() + 2, static_cast<std::uint16_t>(sent));
            utils::rtp::writeU32(packet.data() + 4, sent * 960);
            ++sent;
            for (const int receiver : receivers) {
                voice.network->ReceivedRTPPacket(receiver, packet.data(), packet.size());
            }
            voice.pull(2);
        }
        oursMicros += microsSince(start);

        start = Clock::now();
        for (const Packet& packet : packets) {
            std::fill(mix.begin(), mix.end(), 0);
            for (OpusDecoder* decoder : decoders) {
                // Payload after the 12-byte header and the 8-byte audio-level extension.
                benchmark::DoNotOptimize(opus_decode(decoder, packet.data() + 20, static_cast<opus_int32>(packet.size() - 20),
                                                     decoded.data(), 960, 0));
                for (std::size_t i = 0; i < 960; ++i) {
                    mix[i] += (decoded[2 * i] + decoded[2 * i + 1]) / 2;
                }
            }
            benchmark::DoNotOptimize(mix.data());
        }
        rawMicros += microsSince(start);
    }
    for (OpusDecoder* decoder : decoders) {
        opus_decoder_destroy(decoder);
    }
    reportRatio(state, oursMicros, rawMicros);
}

constexpr double kToneHz = 1013;
constexpr double kUnusedHz = 1361;
constexpr double kFarEndHz = 1709;
constexpr double kToneAmplitude = 0.2985 * 32768;  // -10.5 dBFS
constexpr double kToneSeconds = 6;
constexpr std::size_t kLevelBlock = kRate / 10;

Samples tone(double hz, double seconds, int rateHz) {
    Samples samples(static_cast<std::size_t>(seconds * rateHz));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(kToneAmplitude * std::sin(2 * M_PI * hz * double(i) / rateHz));
    }
    return samples;
}

void writeRaw(const std::string& path, const Samples& samples) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
}

std::string scratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "voice-floor-XXXXXX").string();
    return mkdtemp(pattern.data());
}

// The tone through GStreamer's Opus encoder and decoder at our bitrate.
Samples throughGstreamer(const Samples& input) {
    const std::string directory = scratchDirectory();
    writeRaw(directory + "/in.raw", input);
    tlv::test::ChildProcess pipeline(
        {"gst-launch-1.0", "-q", "filesrc", "location=" + directory + "/in.raw", "!", "rawaudioparse", "format=pcm",
         "pcm-format=s16le", "sample-rate=48000", "num-channels=1", "!", "opusenc", "bitrate=64000", "frame-size=20",
         "audio-type=voice", "!", "opusdec", "!", "audioconvert", "!", "audio/x-raw,format=S16LE,channels=1", "!",
         "filesink", "location=" + directory + "/out.raw"},
        directory + "/gst.log");
    pipeline.waitForExit();
    Samples output = tlv::test::readSamples(directory + "/out.raw");
    std::filesystem::remove_all(directory);
    return output;
}

// The tone through our sending engine, processed as `stage` says, and a receiving engine.
Samples throughEngine(const Samples& input, int stage) {
    const std::string directory = scratchDirectory();
    const std::string farEnd = directory + "/far.pcm";
    writeRaw(farEnd, tone(kFarEndHz, kToneSeconds + 1, 16000));
    RecordingTransport transport;
    std::vector<Packet> packets;
    {
        VoiceEngineFixture voice;
        if (stage == 2 || stage == 5) {
            voice.processing->SetNsStatus(true, kNsConference);
        }
        if (stage == 3 || stage == 5) {
            voice.processing->SetAgcStatus(true, kAgcAdaptiveAnalog);
        }
        if (stage == 4 || stage == 5) {
            voice.processing->SetEcStatus(true, kEcConference);
        }
        if (stage == 5) {
            voice.processing->EnableHighPassFilter(true);
        }
        voice.createSender(transport, 1);
        const bool farEndPlays = stage == 4 || stage == 5;
        if (farEndPlays) {
            const int player = voice.base->CreateChannel();
            voice.base->StartPlayout(player);
            voice.file->StartPlayingFileLocally(player, farEnd.c_str());
        }
        for (std::size_t offset = 0; offset + 2 * kFrame <= input.size(); offset += 2 * kFrame) {
            if (farEndPlays) {
                voice.pull(2);
            }
            voice.media->ExternalRecordingInsertData(input.data() + offset, 2 * kFrame, kRate, 0);
        }
        transport.waitForPackets(input.size() / (2 * kFrame));
        packets = transport.packets();
    }
    std::filesystem::remove_all(directory);
    VoiceEngineFixture receiver;
    return receiver.receiveAndPlay(receiver.createReceiver(), packets);
}

void BM_ToneFloor(benchmark::State& state) {
    const int stage = static_cast<int>(state.range(0));
    const Samples input = tone(kToneHz, kToneSeconds, kRate);
    for (auto _ : state) {
        const Samples output = stage == 0 ? throughGstreamer(input) : throughEngine(input, stage);
        if (output.size() < static_cast<std::size_t>(2 * kRate)) {
            state.SkipWithError("nothing came through");
            return;
        }
        const Samples settled(output.begin() + kRate, output.end());
        const double toneDb = toneLevelDb(settled, kRate, kToneHz, kLevelBlock);
        state.counters["tone_dbfs"] = toneDb;
        state.counters["floor_db"] = toneDb - toneLevelDb(settled, kRate, kUnusedHz, kLevelBlock);
    }
}

BENCHMARK(BM_CaptureProcessEncode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReceiveDecodeMix)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ToneFloor)->DenseRange(0, 5)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tlv::voice::test

BENCHMARK_MAIN();
