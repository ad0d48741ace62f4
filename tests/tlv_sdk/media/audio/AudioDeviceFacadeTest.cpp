// The audio device facade on an engine without a sound server (the null device): the option
// table, volumes, external media, the PCM dumps and the empty device lists.
#include "tlv_sdk/src/client/core/media/audio/AudioTest.h"
#include "tlv_sdk/src/client/core/media/audio/DesktopAudioDevFacade.h"
#include "tlv_sdk/src/client/core/media/audio/WebRtcFactory.h"

#include "tests/tlv_sdk/support/ErrorCode.h"
#include "tests/tlv_sdk/support/LogCapture.h"
#include "tests/tlv_sdk/support/PollUntil.h"

#include <boost/lexical_cast.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tlv::media {
namespace {

namespace fs = std::filesystem;

// The mask keeps only the nine permission bits, so files and directories compare alike, without
// their type bits.
unsigned modeOf(const fs::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 0777;
}

// A file that does not exist yet counts as 0 bytes instead of throwing, which lets a test poll a
// dump before it has been created.
std::uintmax_t sizeOf(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

// No sound server can answer (PULSE_SERVER names a socket nobody listens on), and the
// engine's data directory is a fresh one of the test.
class AudioDeviceFacadeTest : public ::testing::Test {
protected:
    // The environment is set here, before any engine exists. The engine is created only when a
    // test first asks for it, so it starts with these variables in place.
    AudioDeviceFacadeTest() {
        std::string pattern = (fs::temp_directory_path() / "audio-facade-XXXXXX").string();
        // mkdtemp writes the generated name over the X's, so it needs a writable string and not a
        // literal.
        directory_ = mkdtemp(pattern.data());
        setenv("PULSE_SERVER", ("unix:" + (directory_ / "no-server").string()).c_str(), 1);
        setenv("XDG_DATA_HOME", (directory_ / "data").c_str(), 1);
    }
    ~AudioDeviceFacadeTest() override {
        // The facade was built on the engine and goes first. engine_ is null until engine() has
        // run, so each test must have called engine() or facade() before it ends. The directory is
        // removed last, after the engine that writes dumps into it has been released.
        facade_.reset();
        engine_->releaseAll();
        unsetenv("PULSE_SERVER");
        unsetenv("XDG_DATA_HOME");
        fs::remove_all(directory_);
    }

    std::string option(const std::string& key) { return facade().getCustomValue({key}); }
    void set(const std::string& key, const std::string& value) { facade().setCustomValue({key}, value); }
    fs::path dumpDirectory() const { return directory_ / "data" / "Tolvio_v3"; }
    // Created on first use, so a test can lay out files in the dump directory before the engine
    // starts. The facade and a test's own AudioTest share this one engine.
    std::shared_ptr<WebRtc>& engine() {
        if (!engine_) {
            engine_ = WebRtcFactory::create();
        }
        return engine_;
    }
    DesktopAudioDevFacade& facade() {
        if (!facade_) {
            facade_ = std::make_unique<DesktopAudioDevFacade>(engine());
        }
        return *facade_;
    }

    fs::path directory_;
    test::LogCapture log;

private:
    std::shared_ptr<WebRtc> engine_;
    std::unique_ptr<DesktopAudioDevFacade> facade_;
};

TEST_F(AudioDeviceFacadeTest, StartsWithConferenceProcessing) {
    // These are the values before any option was set. Options are read back as text, so numbers
    // are compared as strings.
    const std::pair<const char*, const char*> expected[] = {
        {"enableAEC", "1"}, {"modeAEC", "2"}, {"enableNS", "1"}, {"modeNS", "2"}, {"enableAGC", "1"}, {"modeAGC", "2"},
    };
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(option(key), value) << key;
    }
    // Reading defaults is not enough: applying them to the engine must not have logged an error
    // either.
    EXPECT_FALSE(log.contains(logging::ERROR, "VoiceEngine error"));
}

TEST_F(AudioDeviceFacadeTest, ModesSwitchOnWithinTheirRangeAndAreRefusedBeyondIt) {
    // Each mode comes as a pair, one value refused and one accepted, together with the switch that
    // the mode turns on.
    struct Case {
        const char* key;
        const char* enableKey;
        const char* value;
        bool accepted;
        const char* error;
    };
    const Case cases[] = {
        {"modeNS", "enableNS", "7", false, "trying to set wrong NS mode: 7"},
        {"modeNS", "enableNS", "6", true, nullptr},
        {"modeAEC", "enableAEC", "5", false, "trying to set wrong EC mode: 5"},
        {"modeAEC", "enableAEC", "3", true, nullptr},
        {"modeAGC", "enableAGC", "5", false, "trying to set wrong AGC mode: 5"},
        {"modeAGC", "enableAGC", "4", true, nullptr},
    };
    // The switch is turned off first, so a "1" read afterwards can only come from setting the
    // mode.
    for (const Case& each : cases) {
        set(each.enableKey, "0");
        const std::string before = option(each.key);
        if (each.accepted) {
            set(each.key, each.value);
            EXPECT_EQ(option(each.key), each.value) << each.key;
            EXPECT_EQ(option(each.enableKey), "1") << each.key;
        } else {
            // Refused with the conversion error, as a value that is no number is.
            EXPECT_THROW(set(each.key, each.value), boost::bad_lexical_cast) << each.key;
            // The log collects over all the rows, but each refused row has a text of its own, so
            // an earlier row cannot satisfy a later one.
            EXPECT_TRUE(log.contains(logging::ERROR, each.error)) << each.key;
            EXPECT_EQ(option(each.key), before) << each.key;
            EXPECT_EQ(option(each.enableKey), "0") << each.key << " must stay off";
        }
    }
}

// Turning noise suppression off and on again must not put the mode back to its default: 5 differs
// from the initial 2, so a reset would show.
TEST_F(AudioDeviceFacadeTest, SwitchesKeepTheMode) {
    set("modeNS", "5");
    set("enableNS", "0");
    EXPECT_EQ(option("enableNS"), "0");
    EXPECT_EQ(option("modeNS"), "5");
    set("enableNS", "1");
    EXPECT_EQ(option("modeNS"), "5");

}

// The mobile echo modes have no switch of their own: a mode beyond them is refused, and the one
// set before stays.
TEST_F(AudioDeviceFacadeTest, MobileEchoModesGoToTheEngineWithinTheirRange) {
    set("modeAECM", "4");
    EXPECT_EQ(option("modeAECM"), "4");
    set("modeAECM", "1");
    EXPECT_EQ(option("modeAECM"), "1");
    // 4294967295 still fits 32 unsigned bits, so the range check has to refuse it and not the
    // number conversion. Narrowed to a signed int it would be -1 and slip under an upper limit.
    for (const char* beyond : {"5", "7", "99", "4294967295"}) {
        EXPECT_THROW(set("modeAECM", beyond), boost::bad_lexical_cast) << beyond;
        EXPECT_TRUE(log.contains(logging::ERROR, std::string("trying to set wrong AECM mode: ") + beyond)) << beyond;
        EXPECT_EQ(option("modeAECM"), "1") << beyond;
    }
    EXPECT_FALSE(log.contains(logging::ERROR, "VoiceEngine error")) << "refused before the voice engine";
}

TEST_F(AudioDeviceFacadeTest, TextsThatAreNoUnsignedNumbersFailAndUnknownKeysOnlyWarn) {
    set("enableAEC", "0");
    // "-1" is not 4294967295: only plain decimal digits within 32 bits are a number.
    for (const char* text : {"abc", "", "1.5", "-1", "+1", " 1", "1 ", "0x1", "4294967296"}) {
        EXPECT_THROW(set("enableAEC", text), boost::bad_lexical_cast) << '"' << text << '"';
    }
    // Off was set before the loop, so this shows that none of the refused texts changed the
    // switch.
    EXPECT_EQ(option("enableAEC"), "0");
    set("enableAEC", "4294967295");
    // The switch reads back as 1 and not as the number it was given.
    EXPECT_EQ(option("enableAEC"), "1");

    // The read-only keys judge the value too: a number changes nothing and only warns, a folder's
    // name is no number.
    for (const char* readOnly : {"dirPCMlog", "engineVersion"}) {
        set(readOnly, "1");
        EXPECT_TRUE(log.contains(logging::WARN, std::string("unknown property key: ") + readOnly)) << readOnly;
        EXPECT_THROW(set(readOnly, "/tmp/elsewhere"), boost::bad_lexical_cast) << readOnly;
    }
    // The accepted "1" and the refused path both left the folder as it was.
    EXPECT_EQ(option("dirPCMlog"), dumpDirectory().string());
    set("noSuchOption", "1");
    EXPECT_TRUE(log.contains(logging::WARN, "unknown property key: noSuchOption"));
    EXPECT_THROW(set("noSuchOption", "abc"), boost::bad_lexical_cast) << "a key is no excuse for its value";
    // This key can be set but not read: the answer is an empty text and a warning, not an
    // exception.
    EXPECT_EQ(option("enablePCMlog"), "");
    EXPECT_TRUE(log.contains(logging::WARN, "Got getProperty request for unknown key: enablePCMlog"));
    EXPECT_FALSE(fs::exists(dumpDirectory())) << "nothing was recorded";
}

TEST_F(AudioDeviceFacadeTest, ReportsTheEngineVersionAndTheDumpDirectory) {
    char version[1024] = {};
    // Asked of the engine directly, so the facade's answer is compared with its source. The
    // comparison means nothing if this call fails, hence the assertion that ends the test.
    ASSERT_EQ(engine()->getVoEBase()->GetVersion(version), 0);
    EXPECT_EQ(option("engineVersion"), version);
    EXPECT_NE(std::string(version), "");
    EXPECT_EQ(option("dirPCMlog"), dumpDirectory().string());
}

// A volume beyond the scale does not throw. The engine's refusal is logged and the last good value
// stays: after 30 and then 300, the volume still reads 30. Nothing was started, so both activity
// levels are 0.
TEST_F(AudioDeviceFacadeTest, VolumesStayOnTheScaleAndLevelsStartSilent) {
    facade().setSpeakerVolume(100);
    EXPECT_EQ(facade().getSpeakerVolume(), 100);
    facade().setMicVolume(30);
    facade().setMicVolume(300);
    EXPECT_TRUE(log.contains(logging::ERROR, "VoiceEngine error, code: "));
    EXPECT_EQ(facade().getMicVolume(), 30);
    EXPECT_EQ(facade().getMicActivityLevel(), 0);
    EXPECT_EQ(facade().getSpeakerActivityLevel(), 0);
}

TEST_F(AudioDeviceFacadeTest, ExternalMediaPassesAudioInAndOut) {
    // 480 samples are 10 ms at 48 kHz.
    std::vector<std::int16_t> frame(480, 100);
    EXPECT_EQ(facade().externalRecordingInsertData(frame.data(), 480, 48000, 0), -1) << "not switched on yet";
    EXPECT_TRUE(log.contains(logging::ERROR, "VoiceEngine error, code: "));

    set("enableExternalMedia", "1");
    EXPECT_EQ(facade().externalRecordingInsertData(frame.data(), 480, 48000, 0), 0);
    int length = 0;
    EXPECT_EQ(facade().externalPlayoutGetData(frame.data(), 16000, 0, length), 0);
    // Playout also comes in 10 ms pieces: 16000 / 100 = 160 samples, so the 480 sample buffer has
    // room to spare.
    EXPECT_EQ(length, 160);

    // The base facade answers -1 to both calls even though external media is now on in the engine
    // they share, and it lists fixed device names without asking for real ones.
    BaseAudioDeviceFacade base(engine());
    EXPECT_EQ(base.externalRecordingInsertData(frame.data(), 480, 48000, 0), -1);
    EXPECT_EQ(base.externalPlayoutGetData(frame.data(), 16000, 0, length), -1);
    EXPECT_EQ(base.getSpeakers(true), std::vector<std::string>{"Generic Speaker"});
    EXPECT_EQ(base.getMicrophones(true), std::vector<std::string>{"Generic Mic"});
}

TEST_F(AudioDeviceFacadeTest, WithoutASoundServerTheNullDeviceRunsTheEngineWithoutDevices) {
    // Building the facade is enough to bring up the engine and log the warning; no audio has to be
    // started.
    facade();
    EXPECT_TRUE(log.contains(logging::WARN, "no sound server answers; audio runs on the silent null device"));
    // The argument decides whether an empty list is logged. The speakers are asked for with true
    // and warn, the microphones with false and stay quiet.
    EXPECT_TRUE(facade().getSpeakers(true).empty());
    EXPECT_TRUE(log.contains(logging::WARN, "Got empty audio output devices list"));
    EXPECT_TRUE(facade().getMicrophones(false).empty());
    EXPECT_FALSE(log.contains(logging::WARN, "Got empty audio capture devices list")) << "problems not asked for";
    // With empty lists even index 0 names no device, so both calls fail with the invalid audio
    // device code.
    EXPECT_EQ(test::codeOf([&] { facade().setSpeaker(0); }), 4003);
    EXPECT_EQ(test::codeOf([&] { facade().setMicrophone(0); }), 4003);

    // The null device's clock plays a short sound to its end.
    const fs::path sound = directory_ / "beep.pcm";
    // 3200 bytes are 1600 samples of 16 bits. The stream is a temporary that closes at the end of
    // this statement, so the file is complete before it is played.
    std::ofstream(sound, std::ios::binary) << std::string(3200, '\x10');
    AudioTest test(engine());
    test.start();
    test.playFile(sound.string());
    // This has to follow playFile at once, while the short sound is still running; its end is
    // polled for.
    EXPECT_TRUE(test.isPlayingFile());
    EXPECT_TRUE(test::pollUntil([&] { return !test.isPlayingFile(); }));
}

TEST_F(AudioDeviceFacadeTest, PcmDumpsArePrivateAndStartOnce) {
    set("enablePCMlog", "0");
    // Switching off what was never on must not even create the folder.
    EXPECT_FALSE(fs::exists(dumpDirectory())) << "off unless switched on";

    // Capture and playout must be running, or the dumps would stay empty and the wait for their
    // growth would time out.
    AudioTest test(engine());
    test.start();
    set("enablePCMlog", "1");
    const fs::path microphone = dumpDirectory() / "mic.pcm";
    const fs::path playout = dumpDirectory() / "spk.pcm";
    EXPECT_EQ(modeOf(dumpDirectory()), 0700u);
    EXPECT_EQ(modeOf(microphone), 0600u);
    EXPECT_EQ(modeOf(playout), 0600u);
    // At 320 bytes every 10 ms, 3200 bytes are 100 ms of sound. Both dumps must have content, or
    // the check for a restart below would prove nothing.
    ASSERT_TRUE(test::pollUntil([&] { return sizeOf(microphone) >= 3200 && sizeOf(playout) >= 3200; }));

    const auto written = sizeOf(microphone);
    set("enablePCMlog", "1");
    // A restart would truncate the file below the size just noted. The capture goes on meanwhile,
    // so the size may grow, hence not an equality.
    EXPECT_GE(sizeOf(microphone), written) << "a second switch must not start the dump afresh";
    set("enablePCMlog", "0");
    set("enablePCMlog", "0");
    // Also covers switching off twice: the second time must not reach the engine as an error.
    EXPECT_FALSE(log.contains(logging::ERROR, "VoiceEngine error"));
}

// The mode given when a file is opened applies only if the file is created, so an existing dump
// with wider permissions needs them narrowed explicitly.
TEST_F(AudioDeviceFacadeTest, AnExistingDumpBecomesOwnerOnly) {
    fs::create_directories(dumpDirectory());
    std::ofstream(dumpDirectory() / "mic.pcm") << "old";
    // Set explicitly, because the permissions of a freshly written file depend on the umask.
    fs::permissions(dumpDirectory() / "mic.pcm", fs::perms(0644));
    set("enablePCMlog", "1");
    EXPECT_EQ(modeOf(dumpDirectory() / "mic.pcm"), 0600u);
}

TEST_F(AudioDeviceFacadeTest, AFailedPlayoutDumpLeavesTheMicrophoneUnrecorded) {
    fs::create_directories(dumpDirectory() / "spk.pcm");  // a directory: the playout dump cannot start
    AudioTest test(engine());
    test.start();
    set("enablePCMlog", "1");
    EXPECT_TRUE(log.contains(logging::ERROR, "can't start playout recording, error code: "));
    const fs::path microphone = dumpDirectory() / "mic.pcm";
    // Reads 0 if the microphone dump was never created, so a dump that was not started and one
    // that was stopped again both pass.
    const auto written = sizeOf(microphone);
    // The capture runs on: a microphone dump still open would grow by 320 bytes every 10 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // 200 ms would have added about 6400 bytes to a dump left open.
    EXPECT_EQ(sizeOf(microphone), written);
}

}  // namespace
}  // namespace tlv::media
