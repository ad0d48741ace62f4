// The audio devices of a PulseAudio daemon of the test's own, seen through the audio device
// facade and the audio test: names, selection, volumes, playout on the selected sink, the
// microphone level of a tone played into the source, and the first entry, which follows the
// server's default devices.
#include "tlv_sdk/src/client/core/media/audio/AudioTest.h"
#include "tlv_sdk/src/client/core/media/audio/DesktopAudioDevFacade.h"
#include "tlv_sdk/src/client/core/media/audio/WebRtcFactory.h"

#include "tests/tlv_sdk/support/ErrorCode.h"
#include "tests/tlv_sdk/support/LogCapture.h"
#include "tests/tlv_sdk/support/PollUntil.h"
#include "tests/tlv_sdk/support/PulseAudioDaemon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tlv::media {
namespace {

// Starts a private daemon with a chosen list of modules, makes the engine once the daemon listens,
// and drives the facade and the audio test against it. What really happens on the server is
// observed from outside: pactl reads and changes its settings, and pacat records the sinks'
// monitors into files whose peaks are compared with this threshold. The derived fixtures vary the
// modules, and one of them the server's defaults. Sound arrives in real time, so the checks that
// expect it poll, and the checks for silence come after such a poll.
constexpr int kAudible = 2000;  // the tone's peaks are near 16000; silence is 0

// Two speakers, named with blanks around, and one microphone; the sinks' monitors are no
// microphones.
const std::vector<std::string> kTwoSpeakersOneMicrophone = {
    "module-null-sink sink_name=left sink_properties='device.description=\"  Left speaker  \"'",
    "module-null-sink sink_name=right sink_properties='device.description=\"Right speaker \"'",
    "module-null-source source_name=mic description=Microphone",
};

class PulseAudioDevicesTest : public ::testing::Test {
protected:
    // Derived fixtures pass their own modules, so the daemon already starts with the devices their
    // tests expect.
    explicit PulseAudioDevicesTest(const std::vector<std::string>& modules = kTwoSpeakersOneMicrophone)
        : daemon_(modules) {}
    void SetUp() override {
        // A fatal assertion works here but not in a constructor. When it fails, the test body is
        // skipped and TearDown still runs.
        ASSERT_TRUE(daemon_.waitUntilListening()) << daemon_.exitReport();
        // Made only after the daemon listens, so that there is a sound server for the engine to
        // find.
        engine_ = WebRtcFactory::create();
        facade_ = std::make_unique<DesktopAudioDevFacade>(engine_);
    }
    void TearDown() override {
        facade_.reset();
        // Null when SetUp stopped at its assertion before making the engine.
        if (engine_) {
            engine_->releaseAll();
        }
    }

    // pacat or pactl against the test's daemon; output into the daemon's directory.
    std::unique_ptr<test::ChildProcess> client(const std::vector<std::string>& arguments, const std::string& output) {
        return std::make_unique<test::ChildProcess>(arguments, daemon_.path(output));
    }
    // Mono at 16 kHz, so 16000 recorded samples are one second; the offsets in the tests count in
    // these samples. Tests keep the returned process for as long as they read its recording.
    std::unique_ptr<test::ChildProcess> recordMonitor(const std::string& sink) {
        return client({"pacat", "--record", "--raw", "--device=" + sink + ".monitor", "--format=s16le", "--rate=16000",
                       "--channels=1", "--latency-msec=20"},
                      sink + ".raw");
    }
    // Reads the whole file anew on each call, so the size at one moment can serve as the starting
    // point for a later check.
    std::vector<std::int16_t> recorded(const std::string& sink) { return test::readSamples(daemon_.path(sink + ".raw")); }
    // Waits for the program to exit, so a change to the server has been made when this returns.
    // The set commands print nothing on success, hence the comparisons with an empty string. All
    // calls share one output file and must not overlap.
    std::string pactl(const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {"pactl"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        auto program = client(command, "pactl.out");
        program->waitForExit();
        return program->output();
    }

    test::LogCapture log;
    // Declared before the engine and the facade, so it is destroyed after them and the server is
    // there while they go down.
    test::PulseAudioDaemon daemon_;
    std::shared_ptr<WebRtc> engine_;
    std::unique_ptr<DesktopAudioDevFacade> facade_;
};

TEST_F(PulseAudioDevicesTest, ListsTrimmedNamesAndRefusesIndexesOutOfRange) {
    EXPECT_TRUE(log.contains(logging::NOTE, "audio devices of the PulseAudio sound server"));
    // "Default" is put before the server's own devices, so those start at index 1. The blanks
    // around the descriptions are gone.
    EXPECT_EQ(facade_->getSpeakers(true), (std::vector<std::string>{"Default", "Left speaker", "Right speaker"}));
    EXPECT_EQ(facade_->getMicrophones(true), (std::vector<std::string>{"Default", "Microphone"}));

    // Three entries have the indexes 0 to 2, so 3 is the first one refused.
    EXPECT_EQ(test::codeOf([&] { facade_->setSpeaker(3); }), 4003);
    EXPECT_TRUE(log.contains(logging::ERROR, "Invalid device index: 3, max index: 2"));
    EXPECT_EQ(test::codeOf([&] { facade_->setSpeaker(-1); }), 4003);
    EXPECT_EQ(test::codeOf([&] { facade_->setMicrophone(2); }), 4003);
    EXPECT_TRUE(log.contains(logging::ERROR, "invalid device index: 2, max index: 1"));
    try {
        facade_->setSpeaker(5);
        FAIL() << "out of range";
    } catch (const MediaException& failure) {
        // The exception carries the bare text; the index and the maximum are found only in the
        // log.
        EXPECT_STREQ(failure.what(), "Invalid device index");
    }
    // The refused calls have left the selection at the first entry.
    EXPECT_EQ(facade_->getSpeaker(), 0);

    facade_->setSpeaker(2);
    facade_->setMicrophone(1);
    EXPECT_EQ(facade_->getSpeaker(), 2);
    EXPECT_EQ(facade_->getMicrophone(), 1);
}

TEST_F(PulseAudioDevicesTest, VolumesOfTheSelectedDevicesAreTheServers) {
    facade_->setSpeaker(2);
    // The facade's scale ends at 255, so 128 is 50.2 percent and the server shows 50%.
    facade_->setSpeakerVolume(128);
    EXPECT_EQ(facade_->getSpeakerVolume(), 128);
    EXPECT_NE(pactl({"get-sink-volume", "right"}).find("50%"), std::string::npos);
    EXPECT_NE(pactl({"get-sink-volume", "left"}).find("100%"), std::string::npos) << "the other speaker is untouched";

    facade_->setMicVolume(255);
    EXPECT_EQ(facade_->getMicVolume(), 255);
    ASSERT_EQ(pactl({"set-source-volume", "mic", "25%"}), "");
    // 25 percent of 255 is 63.75, which is rounded to 64.
    EXPECT_EQ(facade_->getMicVolume(), 64) << "a change made outside the engine is read back";
}

TEST_F(PulseAudioDevicesTest, PlayoutGoesToTheSelectedSpeakerAndMovesWithTheSelection) {
    // Both recorders are started before the playout, so a sound on the wrong speaker would be
    // caught as well.
    auto left = recordMonitor("left");
    auto right = recordMonitor("right");
    const std::string tone = daemon_.path("tone.pcm");
    // Thirty seconds, so that the one sound is still running when the speaker is changed.
    test::writeTone(tone, 16000, 30);

    facade_->setSpeaker(2);
    AudioTest test(engine_);
    test.start();
    test.playFile(tone);
    ASSERT_TRUE(test::pollUntil([&] { return test::peak(recorded("right")) > kAudible; }));
    // Silence on the left means something only now that the right speaker is known to play.
    EXPECT_LT(test::peak(recorded("left")), kAudible) << "nothing on the speaker not selected";

    // Only what is recorded after this point counts below, so nothing heard before the switch can
    // satisfy the check.
    const std::size_t leftBefore = recorded("left").size();
    // Changed while the sound runs; the audio test is neither stopped nor started again.
    facade_->setSpeaker(1);
    EXPECT_TRUE(test::pollUntil([&] { return test::peak(recorded("left"), leftBefore) > kAudible; }))
        << "the running playout follows the selection";
    test.stop();
}

TEST_F(PulseAudioDevicesTest, ATestSoundPlaysOnceOnTheDevicesClock) {
    const std::string tone = daemon_.path("short.pcm");
    test::writeTone(tone, 16000, 1);
    AudioTest test(engine_);
    test.start();
    test.playFile(tone);
    EXPECT_TRUE(test.isPlayingFile());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(test::pollUntil([&] { return !test.isPlayingFile(); }));
    // Only a lower bound, and half of the sound's length: some of the second may have passed
    // before the clock was read, and a loaded machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500))
        << "a second of sound is not played faster than the device plays it";
    // Stopping a sound that has already ended must not be an error; the log check below covers
    // this call too.
    test.stopPlayingFile();
    test.stop();
    EXPECT_FALSE(log.contains(logging::ERROR, "VoiceEngine error"));
}

// One speaker, and a microphone that hears what is played into the "feed" sink.
class PulseAudioMicrophoneTest : public PulseAudioDevicesTest {
protected:
    // A sink's monitor is not listed as a microphone, so the feed's monitor is wrapped into a
    // source of its own, which is.
    PulseAudioMicrophoneTest()
        : PulseAudioDevicesTest({"module-null-sink sink_name=speaker",
                                 "module-null-sink sink_name=feed",
                                 "module-remap-source master=feed.monitor source_name=mic "
                                 "source_properties=device.description=Microphone"}) {}
};

TEST_F(PulseAudioMicrophoneTest, TheMicrophoneLevelRisesWhileAToneIsPlayedIntoTheSource) {
    EXPECT_EQ(facade_->getMicrophones(true), (std::vector<std::string>{"Default", "Microphone"}));
    facade_->setSpeaker(0);
    facade_->setMicrophone(0);
    AudioTest test(engine_);
    test.start();
    // The zero before the tone is needed to make the level further down evidence of the tone.
    EXPECT_EQ(facade_->getMicActivityLevel(), 0);

    const std::string tone = daemon_.path("tone48k.pcm");
    // The rate has to match the one given to pacat, since a raw file does not carry it.
    test::writeTone(tone, 48000, 30);
    // Played by a separate program into the feed sink, so the sound reaches the engine through the
    // microphone alone.
    auto player = client({"pacat", "--playback", "--raw", "--device=feed", "--format=s16le", "--rate=48000",
                          "--channels=1", tone},
                         "player.out");
    EXPECT_TRUE(test::pollUntil([&] { return facade_->getMicActivityLevel() > 100; }));
    test.stop();
}

// Two speakers and two microphones, the server's defaults the second of each, as on a laptop
// whose first sink is a screen's: a tone is the second microphone, the first is silent.
class PulseAudioDefaultsTest : public PulseAudioDevicesTest {
protected:
    // The devices to be made default are listed second, so an engine that simply took the first
    // device would fail the test.
    PulseAudioDefaultsTest()
        : PulseAudioDevicesTest({"module-null-sink sink_name=first sink_properties=device.description=First",
                                 "module-null-sink sink_name=second sink_properties=device.description=Second",
                                 "module-null-source source_name=quiet description=Quiet",
                                 "module-sine-source source_name=tone source_properties=device.description=Tone"}) {}
    // The defaults are set after the base has made the engine and the facade, so the engine has to
    // cope with a default that changes during its life.
    void SetUp() override {
        PulseAudioDevicesTest::SetUp();
        ASSERT_EQ(pactl({"set-default-sink", "second"}), "");
        ASSERT_EQ(pactl({"set-default-source", "tone"}), "");
    }
    // Sound on the sink's monitor after its first `from` samples.
    bool heardOn(const std::string& sink, std::size_t from) { return test::peak(recorded(sink), from) > kAudible; }
};

TEST_F(PulseAudioDefaultsTest, TheFirstEntryFollowsTheServersDefaultsAndANamedDeviceStaysChosen) {
    EXPECT_EQ(facade_->getSpeakers(true), (std::vector<std::string>{"Default", "First", "Second"}));
    EXPECT_EQ(facade_->getMicrophones(true), (std::vector<std::string>{"Default", "Quiet", "Tone"}));
    auto first = recordMonitor("first");
    auto second = recordMonitor("second");
    const std::string tone = daemon_.path("tone.pcm");
    // One minute, because this single playout has to last through both changes of the default and
    // the selection by name.
    test::writeTone(tone, 16000, 60);
    facade_->setSpeaker(0);
    facade_->setMicrophone(0);
    AudioTest test(engine_);
    test.start();
    test.playFile(tone);

    ASSERT_TRUE(test::pollUntil([&] { return heardOn("second", 0); })) << "the default speaker plays";
    // Read after the second speaker was heard; before that, silence would prove nothing.
    EXPECT_FALSE(heardOn("first", 0));
    EXPECT_TRUE(test::pollUntil([&] { return facade_->getMicActivityLevel() > 100; })) << "the default microphone";

    // Marks where the first speaker's recording stands, so that only sound after the change
    // counts.
    std::size_t firstBefore = recorded("first").size();
    // Both defaults move while entry 0 stays selected, and the facade is not called in between.
    ASSERT_EQ(pactl({"set-default-sink", "first"}), "");
    ASSERT_EQ(pactl({"set-default-source", "quiet"}), "");
    EXPECT_TRUE(test::pollUntil([&] { return heardOn("first", firstBefore); })) << "the sound follows the default";
    // The quiet source delivers silence, so the level has to fall back to exactly 0.
    EXPECT_TRUE(test::pollUntil([&] { return facade_->getMicActivityLevel() == 0; })) << "so does the microphone";

    // "First" chosen by name stays chosen when the default changes.
    facade_->setSpeaker(1);
    // Until now the chosen speaker and the default were the same sink; moving the default is what
    // tells a fixed choice from one that follows.
    ASSERT_EQ(pactl({"set-default-sink", "second"}), "");
    // Both positions are taken after the change. The wait then needs sound beyond another 8000
    // samples, half a second at 16 kHz, so a short remainder on the first speaker is not enough.
    firstBefore = recorded("first").size();
    const std::size_t secondBefore = recorded("second").size();
    // Half a second played after the change, all of it on the chosen speaker.
    ASSERT_TRUE(test::pollUntil(
        [&] { return recorded("first").size() > firstBefore + 8000 && heardOn("first", firstBefore + 8000); }));
    // Checked after that half second, which gives a playout that wrongly followed the default time
    // to show up.
    EXPECT_FALSE(heardOn("second", secondBefore));
    test.stop();
}

// A server with a speaker and no microphone at all.
class PulseAudioNoMicrophoneTest : public PulseAudioDevicesTest {
protected:
    PulseAudioNoMicrophoneTest() : PulseAudioDevicesTest({"module-null-sink sink_name=speaker"}) {}
};

TEST_F(PulseAudioNoMicrophoneTest, GivesAnEmptyListAndRefusesSelection) {
    // Without a real device even the "Default" entry is missing.
    EXPECT_TRUE(facade_->getMicrophones(true).empty());
    EXPECT_TRUE(log.contains(logging::WARN, "Got empty audio capture devices list"));
    // Index 0 is refused as well: with an empty list no index is in range.
    EXPECT_EQ(test::codeOf([&] { facade_->setMicrophone(0); }), 4003);
    // The speakers are not affected: "Default" and the one sink.
    EXPECT_EQ(facade_->getSpeakers(true).size(), 2u);
}

}  // namespace
}  // namespace tlv::media
