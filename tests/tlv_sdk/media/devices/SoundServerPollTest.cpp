// The device controller's audio poll against a PulseAudio daemon of the test's own: while the
// server tells of no change the process is not woken, and changes, by the server's other
// clients or by a selection, are still reported.
#include "tlv_sdk/src/client/core/media/audio/DesktopAudioDevFacade.h"
#include "tlv_sdk/src/client/core/media/audio/WebRtcFactory.h"
#include "tlv_sdk/src/client/core/media/camera/SyntheticCaptureDriver.h"
#include "tlv_sdk/src/client/core/media/devices/RDeviceController.h"
#include "tlv_sdk/src/common/Utils.h"

#include "tests/tlv_sdk/media/devices/Pactl.h"
#include "tests/tlv_sdk/support/PollUntil.h"
#include "tests/tlv_sdk/support/PulseAudioDaemon.h"
#include "tests/tlv_sdk/support/RunOn.h"
#include "tests/tlv_sdk/support/ThreadSwitches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <sstream>
#include <thread>

namespace tlv::media {
namespace {

using namespace std::chrono_literals;

constexpr auto kPollPeriod = 50ms;

class SoundServerPollTest : public ::testing::Test {
protected:
    SoundServerPollTest()
        : daemon_({"module-null-sink sink_name=speaker sink_properties=device.description=Speaker",
                   "module-null-source source_name=mic description=Microphone",
                   "module-null-source source_name=quiet description=Quiet"}) {}

    void SetUp() override {
        ASSERT_TRUE(daemon_.waitUntilListening()) << daemon_.exitReport();
        // Before the engine connects: no change the poll could hear of.
        pactl({"set-source-volume", "quiet", "25%"});
        engine_ = WebRtcFactory::create();
        DeviceControllerTimings timings;
        timings.audioPollPeriod = kPollPeriod;
        RDeviceController::Parts parts{std::make_shared<DesktopAudioDevFacade>(engine_),
                                       std::make_shared<AudioTest>(engine_),
                                       std::make_shared<SyntheticCaptureDriver>(std::vector<SyntheticDevice>{}), nullptr};
        controller_ = std::make_shared<RDeviceController>(
            [this](AudioEventNotification kind, int value) { record(kind, value); },
            [this](bool, bool audioOut, bool) { record(audioOut); }, logic_, std::move(parts), timings);
        test::runOn(*logic_, [this] {
            controller_->setAudioCaptureDevice(0);
            controller_->setAudioOutputDevice(0);
            controller_->getAudioOutputDeviceNames();
        });
        // The first poll reports the volumes it finds.
        ASSERT_TRUE(waitUntil([&] { return notified(AUDIO_EVENT_MIC_GAIN, 255) && notified(AUDIO_EVENT_SPEAKER_VOLUME, 255); }));
    }

    void TearDown() override {
        test::runOn(*logic_, [this] { controller_.reset(); });
        logic_->stop(false);
        if (engine_) {
            engine_->releaseAll();
        }
    }

    // What pactl printed; the test fails when it fails.
    std::string pactl(const std::vector<std::string>& arguments) {
        return test::pactl(daemon_, arguments);
    }

    // The engine's streams on the server, as pactl lists them.
    std::string streams() { return pactl({"list", "short", "sink-inputs"}) + pactl({"list", "short", "source-outputs"}); }

    // What pactl lists in short of `kind` ("sinks", "sink-inputs", ...): a row of columns a line.
    std::vector<std::vector<std::string>> listed(const std::string& kind) {
        return test::pactlRows(pactl({"list", "short", kind}));
    }

    // The server's sinks and sources that still play or record.
    std::string devicesRunning() {
        std::string running;
        for (const char* kind : {"sinks", "sources"}) {
            for (const auto& row : listed(kind)) {
                if (std::find(row.begin(), row.end(), "RUNNING") != row.end()) {
                    running += row[1] + " ";
                }
            }
        }
        return running;
    }

    std::uint64_t switchesOver(std::chrono::milliseconds time) {
        const test::ProcessThreads process;
        const std::uint64_t before = process.contextSwitches(process.namedApartFromMain());
        std::this_thread::sleep_for(time);
        return process.contextSwitches(process.namedApartFromMain()) - before;
    }

    template <class Condition>
    bool waitUntil(Condition condition) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, 20s, condition);
    }

    // Under the lock.
    bool notified(AudioEventNotification kind, int value) const {
        return std::find(notifications_.begin(), notifications_.end(), std::make_pair(kind, value)) !=
               notifications_.end();
    }

    test::PulseAudioDaemon daemon_;
    std::shared_ptr<utils::TaskProcessor> logic_ = std::make_shared<utils::TaskProcessor>("test logic");
    std::shared_ptr<WebRtc> engine_;
    std::shared_ptr<RDeviceController> controller_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::pair<AudioEventNotification, int>> notifications_;
    int speakerListReports_ = 0;

private:
    void record(AudioEventNotification kind, int value) {
        std::lock_guard<std::mutex> guard(lock_);
        notifications_.emplace_back(kind, value);
        changed_.notify_all();
    }
    void record(bool audioOut) {
        std::lock_guard<std::mutex> guard(lock_);
        speakerListReports_ += audioOut ? 1 : 0;
        changed_.notify_all();
    }
};

// The time of twenty looks at the devices: a rate, should any be made. A stray wake-up of the
// machine is no look.
constexpr auto kRest = 20 * kPollPeriod;
constexpr std::uint64_t kStrayWakeups = 4;

TEST_F(SoundServerPollTest, AQuietServerWakesNothingAndAChangeIsStillReported) {
    EXPECT_LT(switchesOver(kRest), kStrayWakeups);

    pactl({"set-source-volume", "mic", "50%"});
    EXPECT_TRUE(waitUntil([&] { return notified(AUDIO_EVENT_MIC_GAIN, 128); })) << "a change after the rest";
}

TEST_F(SoundServerPollTest, ATestSoundEndsAndTheProcessRestsAgain) {
    test::writeTone(daemon_.path("short.pcm"), 16000, 1);
    utils::setResourcesPath(daemon_.path(""));
    controller_->playTestSound("short.pcm");
    utils::setResourcesPath("");
    ASSERT_TRUE(test::pollUntil([&] { return !streams().empty(); })) << "the test sound did not start";
    EXPECT_TRUE(test::pollUntil([&] { return streams().empty(); })) << "the ended test sound holds " << streams();
    // The devices the streams left go idle, which the server tells; the look that calls for
    // comes within a poll period.
    EXPECT_TRUE(test::pollUntil([&] { return devicesRunning().empty(); })) << devicesRunning();
    std::this_thread::sleep_for(2 * kPollPeriod);
    EXPECT_LT(switchesOver(kRest), kStrayWakeups);
}

TEST_F(SoundServerPollTest, ChangesBetweenPollsAreReported) {
    pactl({"load-module", "module-null-sink", "sink_name=extra", "sink_properties=device.description=Extra"});
    EXPECT_TRUE(waitUntil([&] { return speakerListReports_ > 0; })) << "a speaker that came";
    EXPECT_EQ(test::runOn(*logic_, [this] { return controller_->getAudioOutputDeviceNames(); }),
              (std::vector<ListedAudioDevice>{{"Default", ""}, {"Speaker", "speaker"}, {"Extra", "extra"}}));

    pactl({"set-sink-volume", "speaker", "50%"});
    EXPECT_TRUE(waitUntil([&] { return notified(AUDIO_EVENT_SPEAKER_VOLUME, 128); })) << "a volume set by another";

    // Nothing on the server changes: the selected microphone is another one, with its volume.
    test::runOn(*logic_, [this] { controller_->setAudioCaptureDevice(2); });
    EXPECT_TRUE(waitUntil([&] { return notified(AUDIO_EVENT_MIC_GAIN, 64); })) << "the newly selected microphone";
}

// A speaker chosen by name holds the engine's playout; when it goes, the playout goes on on the
// server's default.
TEST_F(SoundServerPollTest, APlayoutOnASpeakerChosenByNameMovesToTheDefaultWhenTheSpeakerGoes) {
    const std::string module =
        pactl({"load-module", "module-null-sink", "sink_name=extra", "sink_properties=device.description=Extra"});
    ASSERT_TRUE(waitUntil([&] { return speakerListReports_ > 0; }));
    test::runOn(*logic_, [this] {
        controller_->setAudioOutputDevice(2);
        controller_->startMicActivityMonitor();
    });
    // The index of the sink the engine's one playout stream plays on, and that of a named sink.
    const auto playoutSink = [&] {
        const auto inputs = listed("sink-inputs");
        return inputs.size() == 1 ? inputs[0][1] : std::string();
    };
    const auto indexOf = [&](const std::string& name) {
        for (const auto& sink : listed("sinks")) {
            if (sink[1] == name) {
                return sink[0];
            }
        }
        return std::string();
    };
    ASSERT_TRUE(test::pollUntil([&] { return playoutSink() == indexOf("extra"); })) << streams();
    const std::string speaker = indexOf("speaker");

    pactl({"unload-module", module.substr(0, module.find('\n'))});
    EXPECT_TRUE(test::pollUntil([&] { return playoutSink() == speaker; })) << streams();
    test::runOn(*logic_, [this] { controller_->stopMicActivityMonitor(); });
}

}  // namespace
}  // namespace tlv::media
