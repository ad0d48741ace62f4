// Echo control in its full and mobile modes: a far-end signal played out comes back into
// the microphone delayed and attenuated; the processed microphone signal is measured.
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tlv::voice::test {
namespace {

constexpr std::size_t kEchoDelayFrames = 4;  // 40 ms from loudspeaker to microphone
constexpr double kEchoGain = 0.5;
constexpr double kSeconds = 5.0;

// RMS of the last two seconds of the microphone dump (16-bit, 16 kHz).
double tailRms(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    Samples samples;
    char bytes[2];
    while (file.read(bytes, 2)) {
        const auto low = static_cast<std::uint8_t>(bytes[0]);
        const auto high = static_cast<std::uint8_t>(bytes[1]);
        samples.push_back(static_cast<std::int16_t>(low | (high << 8)));
    }
    EXPECT_GT(samples.size(), 32000U);
    return rms(samples, samples.size() - 32000, samples.size());
}

// Plays a far-end signal out of a file and feeds its echo back as the microphone, in
// 20 ms steps matched to the packets the capture makes; returns the processed level.
double echoLevel(bool echoControl, EcModes mode) {
    std::string pattern = (std::filesystem::temp_directory_path() / "voice-echo-XXXXXX").string();
    const std::filesystem::path directory = mkdtemp(pattern.data());
    const std::string farEnd = (directory / "far.pcm").string();
    const std::string microphone = (directory / "mic.pcm").string();
    {
        const Samples speech = speechLike(kSeconds, 16000);
        std::ofstream file(farEnd, std::ios::binary);
        file.write(reinterpret_cast<const char*>(speech.data()), static_cast<std::streamsize>(speech.size() * 2));
    }
    double level = 0;
    {
        RecordingTransport transport;
        VoiceEngineFixture voice;
        EXPECT_EQ(voice.processing->SetEcStatus(echoControl, mode), 0);
        voice.createSender(transport, 1);
        const int player = voice.base->CreateChannel();
        EXPECT_EQ(voice.base->StartPlayout(player), 0);
        EXPECT_EQ(voice.file->StartPlayingFileLocally(player, farEnd.c_str()), 0);
        EXPECT_EQ(voice.file->StartRecordingMicrophone(microphone.c_str()), 0);

        Samples played(kEchoDelayFrames * kFrame, 0);
        const auto steps = static_cast<std::size_t>(kSeconds * 50);
        for (std::size_t step = 0; step < steps; ++step) {
            const Samples out = voice.pull(2);
            played.insert(played.end(), out.begin(), out.end());
            Samples echo(played.begin() + static_cast<std::ptrdiff_t>(step * 2 * kFrame),
                         played.begin() + static_cast<std::ptrdiff_t>((step + 1) * 2 * kFrame));
            for (auto& sample : echo) {
                sample = static_cast<std::int16_t>(sample * kEchoGain);
            }
            EXPECT_EQ(voice.media->ExternalRecordingInsertData(echo.data(), static_cast<int>(echo.size()), kRate,
                                                               static_cast<int>(kEchoDelayFrames * 10)),
                      0);
            EXPECT_TRUE(transport.waitForPackets(step + 1));
        }
        EXPECT_EQ(voice.file->StopRecordingMicrophone(), 0);
        level = tailRms(microphone);
    }
    std::filesystem::remove_all(directory);
    return level;
}

TEST(VoiceEchoControl, ReducesTheEchoInBothModes) {
    const double untreated = echoLevel(false, kEcUnchanged);
    ASSERT_GT(untreated, 300) << "the echo reaches the microphone";
    const double full = echoLevel(true, kEcConference);
    const double mobile = echoLevel(true, kEcAecm);
    const double fullReductionDb = 20 * std::log10(untreated / std::max(full, 1.0));
    const double mobileReductionDb = 20 * std::log10(untreated / std::max(mobile, 1.0));
    RecordProperty("full_reduction_db", std::to_string(fullReductionDb));
    RecordProperty("mobile_reduction_db", std::to_string(mobileReductionDb));
    EXPECT_GT(fullReductionDb, 10) << "full echo control";
    EXPECT_GT(mobileReductionDb, 6) << "mobile echo control";
}

}  // namespace
}  // namespace tlv::voice::test
