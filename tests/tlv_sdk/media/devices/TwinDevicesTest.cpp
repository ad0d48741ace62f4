// Two alike headsets (two sinks and two sources all described "Headset") on a PulseAudio daemon
// of the test's own, the second chosen through the engine's device controller with its
// production timings: whichever of the two is unplugged and plugged in again, and so listed
// after the other, the chosen one keeps the engine's stream whenever it is there, the server's
// default has it while the chosen one is away, and the controller answers the chosen one.
#include "tlv_sdk/src/client/core/media/audio/WebRtcFactory.h"
#include "tlv_sdk/src/client/core/media/devices/RDeviceController.h"

#include "tests/tlv_sdk/media/devices/Pactl.h"
#include "tests/tlv_sdk/support/PollUntil.h"
#include "tests/tlv_sdk/support/PulseAudioDaemon.h"
#include "tests/tlv_sdk/support/RunOn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <sstream>

namespace tlv::media {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct TwinCase {
    bool speaker;
    bool replugChosen;  // else the other one
};

std::string describe(const TwinCase& twin) {
    return std::string(twin.speaker ? "Speaker" : "Microphone") + (twin.replugChosen ? "ChosenReplugged" : "OtherReplugged");
}

class TwinDevicesTest : public ::testing::TestWithParam<TwinCase> {
protected:
    TwinDevicesTest()
        : daemon_({"module-null-sink sink_name=speaker sink_properties=device.description=Speaker",
                   "module-null-source source_name=mic description=Microphone"}) {}

    void SetUp() override {
        ASSERT_TRUE(daemon_.waitUntilListening()) << daemon_.exitReport();
        pactl({"set-default-sink", "speaker"});
        pactl({"set-default-source", "mic"});
        for (const char* twin : {"first", "second"}) {
            plugIn(twin);
        }
        engine_ = WebRtcFactory::create();
        controller_ = RDeviceController::create([](AudioEventNotification, int) {},
                                                [this](bool audioIn, bool audioOut, bool) { reported(audioIn, audioOut); },
                                                engine_, logic_);
        // Default, the default device, then the headsets in the order they came: the second last.
        const std::vector<std::string> expected = {"Default", speaker() ? "Speaker" : "Microphone", "Headset", "Headset"};
        const std::vector<std::string> devices = test::runOn(*logic_, [this] {
            controller_->initAudioDevices();
            controller_->startMicActivityMonitor();
            return listed();
        });
        ASSERT_EQ(devices, expected);
        test::runOn(*logic_, [this] { choose(3); });
        ASSERT_EQ(answered(), 3);
        ASSERT_TRUE(test::pollUntil([&] { return streamOn() == "second"; })) << streams();
    }

    void TearDown() override {
        if (controller_) {
            test::runOn(*logic_, [this] {
                controller_->stopMicActivityMonitor();
                controller_.reset();
            });
        }
        logic_->stop(false);
        if (engine_) {
            engine_->releaseAll();
        }
    }

    bool speaker() const { return GetParam().speaker; }

    std::vector<std::string> listed() {
        std::vector<std::string> names;
        for (const auto& device :
             speaker() ? controller_->getAudioOutputDeviceNames() : controller_->getAudioCaptureDeviceNames()) {
            names.push_back(device.name);
        }
        return names;
    }
    void choose(int index) {
        speaker() ? controller_->setAudioOutputDevice(index) : controller_->setAudioCaptureDevice(index);
    }
    int answered() {
        return test::runOn(*logic_, [this] {
            return speaker() ? controller_->getAudioOutputDevice() : controller_->getAudioCaptureDevice();
        });
    }

    // The place of the device of that server name in the controller's list, as the server
    // lists them now: the first two, then the headsets by the order they came in.
    int placeOf(const std::string& name) {
        const auto rows = rowsOf(speaker() ? "sinks" : "sources");
        int place = 1;
        for (const auto& row : rows) {
            if (row.size() > 1 && row[1].find(".monitor") == std::string::npos) {
                if (row[1] == name) {
                    return place;
                }
                ++place;
            }
        }
        return -1;
    }

    void plugIn(const std::string& twin) {
        const std::string module =
            speaker() ? pactl({"load-module", "module-null-sink", "sink_name=" + twin,
                               "sink_properties=device.description=Headset"})
                      : pactl({"load-module", "module-null-source", "source_name=" + twin, "description=Headset"});
        modules_[twin] = module.substr(0, module.find('\n'));
    }
    void unplug(const std::string& twin) { pactl({"unload-module", modules_[twin]}); }

    // The server name of the device the engine's one stream of the side runs on; empty while
    // there is none or more than one.
    std::string streamOn() {
        const auto streams = rowsOf(speaker() ? "sink-inputs" : "source-outputs");
        if (streams.size() != 1 || streams[0].size() < 2) {
            return {};
        }
        for (const auto& device : rowsOf(speaker() ? "sinks" : "sources")) {
            if (device.size() > 1 && device[0] == streams[0][1]) {
                return device[1];
            }
        }
        return {};
    }
    std::string streams() { return pactl({"list", "short", speaker() ? "sink-inputs" : "source-outputs"}); }

    // The controller's reports of a changed list of the side so far.
    int reports() {
        std::lock_guard<std::mutex> guard(lock_);
        return reports_;
    }
    // Waits for a report after the `after`th: the controller looked at the devices since.
    bool reportedAfter(int after) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, 30s, [&] { return reports_ > after; });
    }

    std::string pactl(const std::vector<std::string>& arguments) {
        return test::pactl(daemon_, arguments);
    }
    std::vector<std::vector<std::string>> rowsOf(const std::string& kind) {
        return test::pactlRows(pactl({"list", "short", kind}));
    }

    test::PulseAudioDaemon daemon_;
    std::shared_ptr<utils::TaskProcessor> logic_ = std::make_shared<utils::TaskProcessor>("test logic");
    std::shared_ptr<WebRtc> engine_;
    std::shared_ptr<RDeviceController> controller_;
    std::map<std::string, std::string> modules_;

private:
    void reported(bool audioIn, bool audioOut) {
        std::lock_guard<std::mutex> guard(lock_);
        reports_ += (speaker() ? audioOut : audioIn) ? 1 : 0;
        changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    int reports_ = 0;
};

TEST_P(TwinDevicesTest, TheChosenHeadsetPlaysWheneverItIsThere) {
    const std::string replugged = GetParam().replugChosen ? "second" : "first";
    const std::string defaultDevice = speaker() ? "speaker" : "mic";

    int before = reports();
    unplug(replugged);
    ASSERT_TRUE(reportedAfter(before)) << "no look after the headset went";
    if (GetParam().replugChosen) {
        EXPECT_TRUE(test::pollUntil([&] { return streamOn() == defaultDevice; })) << streams();
        EXPECT_EQ(answered(), 0) << "the default stands in while the chosen one is away";
    } else {
        EXPECT_EQ(streamOn(), "second") << "the other headset went";
        EXPECT_EQ(answered(), placeOf("second"));
    }

    before = reports();
    plugIn(replugged);
    const Clock::time_point back = Clock::now();
    ASSERT_TRUE(test::pollUntil([&] { return streamOn() == "second"; })) << streams();
    const auto returned = Clock::now() - back;
    ASSERT_TRUE(reportedAfter(before)) << "no look after the headset came";
    EXPECT_EQ(streamOn(), "second") << "the chosen headset, listed before or after the other";
    EXPECT_EQ(answered(), placeOf("second"));
    if (GetParam().replugChosen) {
        RecordProperty("backWithinMs", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(returned).count()));
    }
}

INSTANTIATE_TEST_SUITE_P(Replugs, TwinDevicesTest,
                         ::testing::Values(TwinCase{true, false}, TwinCase{true, true}, TwinCase{false, false},
                                           TwinCase{false, true}),
                         [](const auto& info) { return describe(info.param); });

}  // namespace
}  // namespace tlv::media
