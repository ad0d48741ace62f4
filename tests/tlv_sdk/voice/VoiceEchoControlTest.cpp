// Echo control in its full and mobile modes: a far-end signal played out comes back into
// the microphone delayed and attenuated; the processed microphone signal is measured. A device
// that played silence in place of frames given too late has the echo control take silence as
// the far end there, so a talker it never heard over is left as it is.
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include "tests/tlv_sdk/support/PulseAudioDaemon.h"
#include "tlv_sdk/voice/AudioDeviceBackend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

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

// A device clocked by the test: each step plays one frame out, told late, and captures one.
class LateDevice : public AudioDeviceBackend {
public:
    std::vector<Device> recordingDevices() override { return {{"microphone", "microphone"}}; }
    std::vector<Device> playoutDevices() override { return {{"speaker", "speaker"}}; }
    bool selectRecordingDevice(int) override { return true; }
    bool selectPlayoutDevice(int) override { return true; }
    bool setMicVolume(unsigned) override { return true; }
    bool micVolume(unsigned& volume) override {
        volume = 255;
        return true;
    }
    bool setSpeakerVolume(unsigned) override { return true; }
    bool speakerVolume(unsigned& volume) override {
        volume = 255;
        return true;
    }
    std::uint64_t deviceChanges() override { return 0; }
    void setChangeHandler(ChangeHandler) override {}
    bool startCapture(CaptureHandler handler) override {
        std::lock_guard<std::mutex> guard(lock_);
        capture_ = std::move(handler);
        return true;
    }
    void stopCapture() override {
        std::lock_guard<std::mutex> guard(lock_);
        capture_ = nullptr;
    }
    bool startPlayout(PlayoutHandler handler) override {
        std::lock_guard<std::mutex> guard(lock_);
        playout_ = std::move(handler);
        return true;
    }
    void stopPlayout() override {
        std::lock_guard<std::mutex> guard(lock_);
        playout_ = nullptr;
    }

    // False until the engine both plays out and captures.
    bool step(const std::int16_t* microphone) {
        std::lock_guard<std::mutex> guard(lock_);
        if (!playout_ || !capture_) {
            return false;
        }
        Samples frame(kFrame);
        playout_(frame.data(), frame.size(), kRate, 40, true, 0);
        capture_(microphone, kFrame, kRate, 10);
        return true;
    }

private:
    std::mutex lock_;
    CaptureHandler capture_;
    PlayoutHandler playout_;
};

TEST(VoiceEchoControl, TakesSilenceAsTheFarEndOfFramesPlayedTooLate) {
    constexpr double kTalkerHz = 1013;
    constexpr double kUnusedHz = 1361;
    std::string pattern = (std::filesystem::temp_directory_path() / "voice-late-XXXXXX").string();
    const std::filesystem::path directory = mkdtemp(pattern.data());
    const std::string farEnd = (directory / "far.pcm").string();
    const std::string microphone = (directory / "mic.pcm").string();
    {
        const Samples speech = speechLike(kSeconds, 16000);
        std::ofstream file(farEnd, std::ios::binary);
        file.write(reinterpret_cast<const char*>(speech.data()), static_cast<std::streamsize>(speech.size() * 2));
    }
    Samples talker(static_cast<std::size_t>(kSeconds * kRate));
    for (std::size_t i = 0; i < talker.size(); ++i) {
        talker[i] = static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * kTalkerHz * double(i) / kRate));
    }
    {
        LateDevice device;
        RecordingTransport transport;
        VoiceEngineFixture voice(&device);
        ASSERT_EQ(voice.processing->SetEcStatus(true, kEcConference), 0);
        voice.createSender(transport, 1);
        const int player = voice.base->CreateChannel();
        ASSERT_EQ(voice.base->StartPlayout(player), 0);
        ASSERT_EQ(voice.file->StartPlayingFileLocally(player, farEnd.c_str()), 0);
        ASSERT_EQ(voice.file->StartRecordingMicrophone(microphone.c_str()), 0);
        for (std::size_t offset = 0; offset + kFrame <= talker.size(); offset += kFrame) {
            ASSERT_TRUE(device.step(talker.data() + offset));
            if (offset % (2 * kFrame) == kFrame) {
                ASSERT_TRUE(transport.waitForPackets(offset / (2 * kFrame) + 1));
            }
        }
        EXPECT_EQ(voice.file->StopRecordingMicrophone(), 0);
    }
    const Samples processed = tlv::test::readSamples(microphone);
    std::filesystem::remove_all(directory);
    ASSERT_GT(processed.size(), 32000U);
    // After the first second, as the echo control settles.
    const Samples settled(processed.begin() + 16000, processed.end());
    const double talkerDb = toneLevelDb(settled, 16000, kTalkerHz, 1600);
    const double floorDb = talkerDb - toneLevelDb(settled, 16000, kUnusedHz, 1600);
    // Against a far end it takes as played, the echo control works on the talker and leaves a
    // floor about 66 dB below it; left alone, the floor is the coding's and the dump's own.
    EXPECT_GT(talkerDb, -14) << "the talker comes through";
    EXPECT_GT(floorDb, 75);
}

}  // namespace
}  // namespace tlv::voice::test
