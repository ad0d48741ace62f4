// Files played locally on a channel: WAV read by its header whatever format is named, raw
// 16 kHz PCM, their end, and the dump of the mix.
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tlv::voice::test {
namespace {

// Writes short sounds into a temporary directory, plays them on a channel and checks what comes
// out. The samples go through writeRaw or writeWav to disk, the engine reads them by path, and
// playToEnd pulls the playout frame by frame and returns it for comparison. Playback moves only as
// the test pulls, except in the one test that hands the clock to the engine. The directory and all
// in it are removed with the object that made it.
class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "voice-files-XXXXXX").string();
        // mkdtemp replaces the six X's in place, so it needs a writable string that ends in them.
        path_ = mkdtemp(pattern.data());
    }
    ~ScratchDirectory() { std::filesystem::remove_all(path_); }
    std::string file(const char* name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Writes the lowest byte first, whatever the machine's own order: 16000 is 0x3E80, so four bytes
// come out as 80 3E 00 00.
void writeLe(std::ofstream& file, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        file.put(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

void writeRaw(const std::string& path, const Samples& samples) {
    std::ofstream file(path, std::ios::binary);
    for (const std::int16_t sample : samples) {
        writeLe(file, static_cast<std::uint16_t>(sample), 2);
    }
}

// A 16-bit mono WAV with an extra chunk before the data, as some writers add.
void writeWav(const std::string& path, const Samples& samples, int rateHz) {
    std::ofstream file(path, std::ios::binary);
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    file.write("RIFF", 4);
    // The RIFF size counts all that follows it: 4 for WAVE, 24 for the format chunk with its
    // header, 12 for the LIST chunk, 8 for the data header, then the samples. For 4800 samples
    // that is 48 + 9600 = 9648. A change to any chunk must change this sum.
    writeLe(file, 4 + 24 + 12 + 8 + dataBytes, 4);
    file.write("WAVEfmt ", 8);
    writeLe(file, 16, 4);
    writeLe(file, 1, 2);
    writeLe(file, 1, 2);
    writeLe(file, static_cast<std::uint32_t>(rateHz), 4);
    // Bytes per second: one channel of two bytes, so 32000 at 16000 Hz.
    writeLe(file, static_cast<std::uint32_t>(rateHz * 2), 4);
    writeLe(file, 2, 2);
    writeLe(file, 16, 2);
    // This chunk moves the samples from byte 44 to byte 56, so a reader that assumes a fixed
    // header length would play part of the header.
    file.write("LIST", 4);
    writeLe(file, 4, 4);
    file.write("INFO", 4);
    file.write("data", 4);
    writeLe(file, dataBytes, 4);
    // Closing flushes the header to disk before the second stream appends; otherwise the samples
    // could land ahead of it.
    file.close();
    std::ofstream append(path, std::ios::binary | std::ios::app);
    for (const std::int16_t sample : samples) {
        writeLe(append, static_cast<std::uint16_t>(sample), 2);
    }
}

class VoiceFilePlaybackTest : public ::testing::Test {
protected:
    // Pulls 40 frames of 10 ms, so the file given must be shorter than 400 ms to have ended by the
    // check after it. The result always holds the full 400 ms, whatever the file's length.
    Samples playToEnd(const std::string& path, FileFormats format) {
        const int channel = voice.base->CreateChannel();
        EXPECT_EQ(voice.base->StartPlayout(channel), 0);
        EXPECT_EQ(voice.file->StartPlayingFileLocally(channel, path.c_str(), false, format, 1.0, 0, 0), 0);
        EXPECT_EQ(voice.file->IsPlayingFileLocally(channel), 1);
        const Samples played = voice.pull(40);
        EXPECT_EQ(voice.file->IsPlayingFileLocally(channel), 0) << "a 300 ms file ends within 400 ms";
        EXPECT_EQ(voice.base->DeleteChannel(channel), 0);
        return played;
    }

    // Declared before the engine, so destroyed after it: the engine is gone by the time its files
    // are deleted.
    ScratchDirectory scratch;
    VoiceEngineFixture voice;
};

TEST_F(VoiceFilePlaybackTest, WavPlaysLikeItsSamplesWithoutTheHeader) {
    const Samples tone = sweep(0.3, 400, 800, 8000, 16000);
    writeWav(scratch.file("sound.wav"), tone, 16000);
    writeRaw(scratch.file("sound.pcm"), tone);
    // Named as raw PCM, as the device test names its sound.
    const Samples fromWav = playToEnd(scratch.file("sound.wav"), kFileFormatPcm16kHzFile);
    const Samples fromRaw = playToEnd(scratch.file("sound.pcm"), kFileFormatPcm16kHzFile);
    // Both files carry the same samples, so the outputs must be identical. The 56 header bytes
    // read as samples would last 1.75 ms at 16 kHz, which covers the 48 samples, 1 ms at 48 kHz,
    // measured next.
    EXPECT_EQ(fromWav, fromRaw);
    EXPECT_LT(rms(fromWav, 0, 48), 200) << "no click from a header played as samples";
    EXPECT_GT(bestCorrelation(sweep(0.3, 400, 800, 8000, kRate), fromWav, 480), 0.95);
}

TEST_F(VoiceFilePlaybackTest, BrokenOrMissingFilesAreRefused) {
    const int channel = voice.base->CreateChannel();
    // A format chunk claiming 2 GB.
    const char cut[] = "RIFF\x10\0\0\0WAVEfmt \xff\xff\xff\x7f";
    // The text holds zero bytes, so its length comes from sizeof, less the closing null. The file
    // ends right after the claimed chunk size, 20 bytes in.
    std::ofstream(scratch.file("cut.wav"), std::ios::binary).write(cut, sizeof cut - 1);
    EXPECT_EQ(voice.file->StartPlayingFileLocally(channel, scratch.file("cut.wav").c_str()), -1);
    EXPECT_EQ(voice.file->StartPlayingFileLocally(channel, scratch.file("none.pcm").c_str()), -1);
    EXPECT_EQ(voice.base->LastError(), error::kFileFailed);
    writeRaw(scratch.file("raw.pcm"), sweep(0.1, 400, 800, 8000, 16000));
    // The format named counts in this direction: a WAV named as raw PCM plays by its header, but
    // raw samples have no header to go by.
    EXPECT_EQ(voice.file->StartPlayingFileLocally(channel, scratch.file("raw.pcm").c_str(), false, kFileFormatWavFile), -1)
        << "raw samples named as WAV";
    EXPECT_EQ(voice.file->IsPlayingFileLocally(channel), 0);
}

// Nothing pulls here, so the file can end only if the engine's own clock runs the playout. The
// deadline keeps a stuck playback from hanging the test.
TEST_F(VoiceFilePlaybackTest, EngineClockPlaysFilesWithoutExternalPlayout) {
    writeRaw(scratch.file("short.pcm"), sweep(0.1, 400, 800, 8000, 16000));
    ASSERT_EQ(voice.media->SetExternalPlayoutStatus(false), 0);
    const int channel = voice.base->CreateChannel();
    ASSERT_EQ(voice.base->StartPlayout(channel), 0);
    ASSERT_EQ(voice.file->StartPlayingFileLocally(channel, scratch.file("short.pcm").c_str()), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (voice.file->IsPlayingFileLocally(channel) == 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(voice.file->IsPlayingFileLocally(channel), 0);
}

TEST_F(VoiceFilePlaybackTest, MixDumpHoldsThePlayoutAt16kHz) {
    writeRaw(scratch.file("sound.pcm"), sweep(0.2, 400, 800, 8000, 16000));
    ASSERT_EQ(voice.file->StartRecordingPlayout(-1, scratch.file("spk.pcm").c_str()), 0);
    // Looked at while the dump is still being recorded, so the file must be closed to the group
    // from early on, not just once finished.
    EXPECT_EQ(std::filesystem::status(scratch.file("spk.pcm")).permissions() & std::filesystem::perms::group_read,
              std::filesystem::perms::none);
    playToEnd(scratch.file("sound.pcm"), kFileFormatPcm16kHzFile);
    ASSERT_EQ(voice.file->StopRecordingPlayout(-1), 0);
    // The dump follows the playout, not the 200 ms sound: 40 frames of 160 samples, 10 ms each at
    // 16 kHz, at two bytes make 12800 bytes, the quiet after the sound included.
    EXPECT_EQ(std::filesystem::file_size(scratch.file("spk.pcm")), 40U * 160 * 2);
}

}  // namespace
}  // namespace tlv::voice::test
