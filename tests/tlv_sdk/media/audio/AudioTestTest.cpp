// The audio device test's channel: the test sound played on the engine's own clock, its
// end, stopping it, a missing sound, and calls after the engine is gone.
#include "tlv_sdk/src/client/core/media/audio/AudioTest.h"
#include "tlv_sdk/src/client/core/media/audio/WebRtcFactory.h"

#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tlv::media {
namespace {

// Plays generated sound files through an AudioTest on a real engine and watches isPlayingFile and
// the log. No clock is simulated here: a sound ends when the engine has played it, so the tests
// either wait with a deadline or use sounds far longer than the test. Every test has a temporary
// directory of its own for the files.
class AudioTestTest : public ::testing::Test {
protected:
    AudioTestTest() {
        // mkdtemp overwrites the six X characters in place, which is why the pattern is a mutable
        // string.
        std::string pattern = (std::filesystem::temp_directory_path() / "audio-test-XXXXXX").string();
        directory_ = mkdtemp(pattern.data());
    }
    ~AudioTestTest() override { std::filesystem::remove_all(directory_); }

    // A 16 kHz raw tone of `milliseconds`.
    std::string tone(const char* name, int milliseconds) {
        const std::string path = (directory_ / name).string();
        std::ofstream file(path, std::ios::binary);
        // 16 samples make a millisecond at 16 kHz, so 100 ms are 1600 samples or 3200 bytes.
        for (int i = 0; i < 16 * milliseconds; ++i) {
            const auto sample = static_cast<std::int16_t>(8000 * std::sin(i * 0.1));
            file.write(reinterpret_cast<const char*>(&sample), 2);
        }
        // The stream is closed on return, so the file is complete when the caller plays it.
        return path;
    }

    bool waitUntilSilent(AudioTest& test) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (test.isPlayingFile() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Asked once more after the loop, so running into the deadline gives false instead of
        // hanging the test.
        return !test.isPlayingFile();
    }

    std::filesystem::path directory_;
    test::LogCapture log;
    std::shared_ptr<WebRtc> engine = WebRtcFactory::create();
};

TEST_F(AudioTestTest, PlaysTheSoundOnceAndReportsItsEnd) {
    AudioTest test(engine);
    test.start();
    EXPECT_FALSE(test.isPlayingFile());
    test.playFile(tone("short.pcm", 100));
    EXPECT_TRUE(test.isPlayingFile());
    EXPECT_TRUE(waitUntilSilent(test));
    test.stop();
    EXPECT_FALSE(log.contains(logging::ERROR, "VoiceEngine error"));
}

TEST_F(AudioTestTest, StopPlayingEndsTheSoundAndAMissingSoundIsLogged) {
    AudioTest test(engine);
    test.start();
    // Twenty seconds cannot run out during the test, so the silence checked below comes from
    // stopPlayingFile. The second sound is started over the first, and a single stop must end
    // both.
    test.playFile(tone("long.pcm", 20000));
    test.playFile(tone("other.pcm", 20000));
    EXPECT_TRUE(test.isPlayingFile());
    test.stopPlayingFile();
    EXPECT_FALSE(test.isPlayingFile());
    test.playFile((directory_ / "missing.pcm").string());
    EXPECT_FALSE(test.isPlayingFile());
    EXPECT_TRUE(log.contains(logging::ERROR, "VoiceEngine error, code: "));
}

TEST_F(AudioTestTest, DiscardsPacketsAndOutlivesTheEngineQuietly) {
    auto test = std::make_unique<AudioTest>(engine);
    // Packets go nowhere, yet the length is returned as if they had been sent.
    EXPECT_EQ(test->SendPacket(0, "abc", 3), 3);
    EXPECT_EQ(test->SendRTCPPacket(0, "abcd", 4), 4);
    engine->releaseAll();
    test->start();
    test->playFile(tone("late.pcm", 100));
    EXPECT_FALSE(test->isPlayingFile());
    // Destroyed here and not at the end of the scope, so that the destructor, too, meets the
    // released engine before the log is read.
    test.reset();
    EXPECT_TRUE(log.contains(logging::ERROR, "failed to get interface VoEBase"));
}

}  // namespace
}  // namespace tlv::media
