// The device controller on a logic task processor of its own, with synthetic cameras and
// scripted audio hardware: camera selection and its failures, CPU-based capture modes,
// rechecks after device-change notices, the audio poll, the activity monitor, the test sound
// and property routing.
#include "tlv_sdk/src/client/core/media/devices/RDeviceController.h"

#include "tlv_sdk/src/client/core/media/audio/WebRtcFactory.h"
#include "tlv_sdk/src/client/core/media/camera/CaptureDriverSelection.h"
#include "tlv_sdk/src/client/core/media/camera/SyntheticCaptureDriver.h"
#include "tlv_sdk/src/client/core/media/camera/V4l2CaptureDriver.h"
#include "tlv_sdk/src/common/Utils.h"

#include "tests/tlv_sdk/media/camera/FrameCollector.h"
#include "tests/tlv_sdk/support/TemporaryDirectory.h"
#include "tests/tlv_sdk/media/devices/FakeAudioDeviceFacade.h"
#include "tests/tlv_sdk/support/ErrorCode.h"
#include "tests/tlv_sdk/support/LogCapture.h"
#include "tests/tlv_sdk/support/RunOn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

namespace tlv::media {
namespace {

using namespace std::chrono_literals;
using utils::sha1Hex;

// Cameras are chosen by the SHA-1 hex of their device path, and the lists the controller returns
// carry that hash beside the readable name. The tests therefore compare hashes, not paths.
const std::string kFront = sha1Hex("synthetic/front");
const std::string kBack = sha1Hex("synthetic/back");
// Order matters: the tests take kBothCameras[0], the front camera, as the list that is left once
// the back one is unplugged.
const std::vector<SyntheticDevice> kBothCameras = {{"synthetic/front", "Front"}, {"synthetic/back", "Back"}};

// Synthetic cameras that count how often they are listed.
class CountingDriver : public SyntheticCaptureDriver {
public:
    CountingDriver() : SyntheticCaptureDriver(kBothCameras) {}
    // Counts the call before handing it to the base class. The counter is atomic because the
    // controller lists cameras on the logic thread while the test thread reads the number.
    CaptureDeviceList listDevices() override {
        ++listings;
        return SyntheticCaptureDriver::listDevices();
    }
    std::atomic<int> listings{0};
};

// One device-list callback together with the camera's state at that moment. The state has to be
// taken then, since it may have changed by the time the test thread looks at the report.
struct DeviceListReport {
    bool audioIn = false;
    bool audioOut = false;
    bool videoIn = false;
    std::string selectedCamera;  // at the time of the report
    bool cameraCapturing = false;
};

class RDeviceControllerTest : public ::testing::Test {
protected:
    // The controller goes first, on the logic thread, while that thread still takes work. Its
    // callbacks hold a bare `this`, and the lock and the lists they fill are destroyed before the
    // controller member would be, so leaving the reset to the members' own destruction would be
    // too late.
    ~RDeviceControllerTest() override {
        run([this] { controller.reset(); });
        logic->stop(false);
        voiceEngine->releaseAll();
    }

    // Uses the counting cameras of the fixture. Without processor details the controller gets a
    // null CpuInfo, which is a case of its own in the camera mode test.
    void create(std::shared_ptr<const utils::CpuInfo> cpu = nullptr) { create(cameras, std::move(cpu)); }

    void create(std::shared_ptr<CaptureDriver> cameraDriver, std::shared_ptr<const utils::CpuInfo> cpu = nullptr) {
        DeviceControllerTimings timings;
        // The sleeps in the tests are measured against these periods: 150 ms outlasts the recheck
        // delay of 100 ms, and 60 ms spans three audio polls and six activity ticks. Change one
        // and the sleeps must follow.
        timings.videoRecheckDelay = 100ms;
        timings.audioPollPeriod = 20ms;
        timings.micActivityPeriod = 10ms;
        RDeviceController::Parts parts{audio, std::make_shared<AudioTest>(voiceEngine), std::move(cameraDriver),
                                       std::move(cpu)};
        // The two callbacks land in the two overloads of record, told apart by their arguments. A
        // list report reads the `controller` member, so it may only come once this assignment is
        // done.
        controller = std::make_shared<RDeviceController>(
            [this](AudioEventNotification kind, int value) { record(kind, value); },
            [this](bool audioIn, bool audioOut, bool videoIn) { record(audioIn, audioOut, videoIn); }, logic,
            std::move(parts), timings);
    }

    // Runs the call on the logic thread, waits for it and hands back its result. An exception
    // thrown in the call reaches the caller too, which the 4001 check relies on. Never call it
    // with `lock` held: record takes that lock on the logic thread, and the two would wait for
    // each other.
    template <class Call>
    auto run(Call call) -> decltype(call()) {
        return test::runOn(*logic, std::move(call));
    }

    // Reports wake the wait; counters and the log are looked at every few milliseconds.
    template <class Condition>
    bool waitUntil(Condition condition) {
        // Only a failing test spends the whole 20 seconds, as the loop ends as soon as the
        // condition holds.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // The condition is evaluated with the lock held, so it reads `reports` and calls notified
        // directly. It must not call reportsSoFar, which would lock the same mutex again, nor run.
        std::unique_lock<std::mutex> guard(lock);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            // The wait gives up the lock, which lets record in. The 5 ms limit is there for
            // conditions on the listing counter or the log, because changes to those notify
            // nobody.
            changed.wait_for(guard, 5ms);
        }
        return true;
    }

    // Returns a copy, so that the checks can go through the reports without holding up the logic
    // thread.
    std::vector<DeviceListReport> reportsSoFar() {
        std::lock_guard<std::mutex> guard(lock);
        return reports;
    }

    // The caller holds the lock, as waitUntil does for its condition. The whole history is
    // searched, so a value reported earlier also counts; a test has to wait for a value that has
    // not come up before.
    bool notified(AudioEventNotification kind, int value) {
        return std::find(notifications.begin(), notifications.end(), std::make_pair(kind, value)) !=
               notifications.end();
    }

    std::shared_ptr<utils::TaskProcessor> logic = std::make_shared<utils::TaskProcessor>("test logic");
    std::shared_ptr<WebRtc> voiceEngine = WebRtcFactory::create();
    std::shared_ptr<test::FakeAudioDeviceFacade> audio = std::make_shared<test::FakeAudioDeviceFacade>();
    std::shared_ptr<CountingDriver> cameras = std::make_shared<CountingDriver>();
    std::shared_ptr<RDeviceController> controller;

    // Guards `reports` and `notifications`, which record fills and the test thread reads.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<DeviceListReport> reports;
    std::vector<std::pair<AudioEventNotification, int>> notifications;

private:
    // On the logic thread.
    void record(bool audioIn, bool audioOut, bool videoIn) {
        // The controller is asked before the lock is taken, so no controller code runs under it.
        DeviceListReport report{audioIn, audioOut, videoIn, controller->getVideoCaptureDevice(), false};
        const auto camera = controller->getCamera("");
        // The camera is null while none is selected, which counts as not capturing.
        report.cameraCapturing = camera && camera->isCapturing();
        std::lock_guard<std::mutex> guard(lock);
        reports.push_back(report);
        changed.notify_all();
    }
    void record(AudioEventNotification kind, int value) {
        std::lock_guard<std::mutex> guard(lock);
        notifications.emplace_back(kind, value);
        changed.notify_all();
    }
};

TEST_F(RDeviceControllerTest, SelectsSwitchesAndClearsTheCamera) {
    create();
    const CaptureDeviceList expected = {{kFront, "Front"}, {kBack, "Back"}};
    EXPECT_EQ(run([&] { return controller->getVideoCaptureDeviceNames(); }), expected);
    EXPECT_EQ(run([&] { return controller->getCamera(""); }), nullptr);

    run([&] { controller->setVideoCaptureDevice(kFront); });
    const auto camera = run([&] { return controller->getCamera(kFront); });
    ASSERT_NE(camera, nullptr);
    EXPECT_FALSE(camera->isCapturing()) << "nobody uses it yet";
    // Selecting a camera does not start it; the first user does, by acquiring it.
    camera->acquire();
    EXPECT_TRUE(camera->isCapturing());

    run([&] { controller->setVideoCaptureDevice(kBack); });
    // Switching keeps the same camera object, so a user that acquired it before the switch need
    // not fetch it again, and capture goes on from the other device.
    EXPECT_EQ(run([&] { return controller->getCamera(kBack); }), camera);
    EXPECT_TRUE(camera->isCapturing());
    EXPECT_EQ(run([&] { return controller->getVideoCaptureDevice(); }), kBack);

    run([&] { controller->setVideoCaptureDevice(""); });
    // Clearing the selection stops capture although the camera is still acquired. The release
    // below only balances the acquire.
    EXPECT_FALSE(camera->isCapturing());
    EXPECT_EQ(run([&] { return controller->getVideoCaptureDevice(); }), "");
    camera->release();
}

TEST_F(RDeviceControllerTest, UnknownCameraFailsWith4001AndChangesNothing) {
    test::LogCapture log;
    create();
    run([&] { controller->setVideoCaptureDevice(kFront); });
    const auto camera = run([&] { return controller->getCamera(""); });
    // The camera is put to use first, so that a failed selection that stopped it would show in the
    // last check.
    camera->acquire();
    const std::string unknown = sha1Hex("synthetic/gone");
    EXPECT_EQ(test::codeOf([&] { run([&] { controller->setVideoCaptureDevice(unknown); }); }), 4001);
    EXPECT_TRUE(log.contains(logging::ERROR, "Specified video capture device with hash " + unknown + " is not found."));
    EXPECT_EQ(run([&] { return controller->getVideoCaptureDevice(); }), kFront);
    EXPECT_TRUE(camera->isCapturing());
    camera->release();
}

struct CpuCase {
    int cores;
    int clockMhz;
    int expectedWidth;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of CpuCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const CpuCase& host, std::ostream* out) { *out << host.cores << " cores at " << host.clockMhz << " MHz"; }

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RDeviceControllerCpuTest : public RDeviceControllerTest, public ::testing::WithParamInterface<CpuCase> {};

TEST_P(RDeviceControllerCpuTest, CameraModeFollowsTheProcessor) {
    auto cpu = std::make_shared<utils::CpuInfo>();
    cpu->cores = GetParam().cores;
    cpu->clock = GetParam().clockMhz;
    // A row with zero cores stands for a host whose processor is not known: the controller gets
    // null instead of a CpuInfo with zeros.
    create(GetParam().cores > 0 ? cpu : nullptr);
    auto frames = std::make_shared<test::FrameCollector>();
    const auto camera = run([&] { return controller->getCamera(kFront); });
    camera->addFrameReceiver(frames);
    camera->acquire();
    ASSERT_TRUE(frames->waitForFrames(1));
    // The mode is read off the first frame delivered, so what is checked is what the camera really
    // produces.
    EXPECT_EQ(frames->frames().front().width, GetParam().expectedWidth);
    camera->release();
}

// Two cores need more than 3000 MHz: 3000 still gives 800 and 3001 gives 1280. Four cores at 1000
// MHz get 1280 while one at 4000 stays at 800, so the product of cores and clock does not decide.
// The unknown processor gets the smaller width.
INSTANTIATE_TEST_SUITE_P(Hosts, RDeviceControllerCpuTest,
                         ::testing::Values(CpuCase{2, 3000, 800}, CpuCase{2, 3001, 1280}, CpuCase{4, 1000, 1280},
                                           CpuCase{1, 4000, 800}, CpuCase{0, 0, 800}),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores here and
                             // wants each name unique, as in "2Cores3001Mhz".
                             return std::to_string(info.param.cores) + "Cores" +
                                    std::to_string(info.param.clockMhz) + "Mhz";
                         });

TEST_F(RDeviceControllerTest, ABurstOfNoticesGivesOneRecheckAfterTheLast) {
    create();
    run([&] { controller->getVideoCaptureDeviceNames(); });
    // Taken after the first listing, so that only rechecks are counted from here on.
    const int listedBefore = cameras->listings;

    // Unplugged and plugged back within the delay: one recheck, nothing to report.
    cameras->setDevices({kBothCameras[0]});
    cameras->setDevices(kBothCameras);
    ASSERT_TRUE(waitUntil([&] { return cameras->listings > listedBefore; }));
    // Longer than the recheck delay, so a second recheck caused by the other notice would have
    // been made by now.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(cameras->listings, listedBefore + 1);
    EXPECT_TRUE(reportsSoFar().empty());

    const auto lastNotice = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i) {
        // The list goes front, both, front, both, and the call after the loop leaves the front
        // camera alone. Five notices thus end in a list that differs from the last one checked,
        // which makes exactly one report.
        cameras->setDevices(i % 2 == 0 ? std::vector<SyntheticDevice>{kBothCameras[0]} : kBothCameras);
    }
    cameras->setDevices({kBothCameras[0]});
    ASSERT_TRUE(waitUntil([&] { return !reports.empty(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - lastNotice, 100ms);
    std::this_thread::sleep_for(150ms);
    const auto seen = reportsSoFar();
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_FALSE(seen[0].audioIn);
    EXPECT_FALSE(seen[0].audioOut);
    EXPECT_TRUE(seen[0].videoIn);
    // Two bursts, one recheck each.
    EXPECT_EQ(cameras->listings, listedBefore + 2);
}

TEST_F(RDeviceControllerTest, ANodeAppearingInTheDeviceDirectoryIsReported) {
    test::TemporaryDirectory dev;
    // Stands in for asking the device its name: a plain file in the temporary directory passes for
    // a camera.
    create(std::make_shared<V4l2CaptureDriver>(dev.path().string(), [](const std::string&) {
        return std::optional<std::string>("Fake camera");
    }));
    EXPECT_TRUE(run([&] { return controller->getVideoCaptureDeviceNames(); }).empty());
    const std::string node = dev.write("video0");
    ASSERT_TRUE(waitUntil([&] { return !reports.empty(); }));
    EXPECT_TRUE(reportsSoFar()[0].videoIn);
    // The id is the hash of the node's full path, not of "video0" alone.
    const CaptureDeviceList expected = {{sha1Hex(node), "Fake camera"}};
    EXPECT_EQ(run([&] { return controller->getVideoCaptureDeviceNames(); }), expected);
}

TEST_F(RDeviceControllerTest, RemovingTheSelectedCameraStopsItBeforeTheReport) {
    create();
    run([&] {
        controller->getVideoCaptureDeviceNames();
        controller->setVideoCaptureDevice(kFront);
    });
    const auto camera = run([&] { return controller->getCamera(""); });
    camera->acquire();  // a call's

    cameras->setDevices({kBothCameras[0]});  // another camera goes
    // The first report must be in before the next change. Two changes within the 100 ms delay
    // would share one recheck and give one report instead of two.
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 1; }));
    cameras->setDevices({});
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 2; }));

    const auto seen = reportsSoFar();
    EXPECT_EQ(seen[0].selectedCamera, kFront);
    EXPECT_TRUE(seen[0].cameraCapturing);
    // These values were recorded inside the callback, so they show that the selection was cleared
    // and capture stopped before the report went out, not merely soon after.
    EXPECT_EQ(seen[1].selectedCamera, "");
    EXPECT_FALSE(seen[1].cameraCapturing);
    EXPECT_TRUE(seen[1].videoIn);
    camera->release();
}

TEST_F(RDeviceControllerTest, PollReportsVolumesAndListChangesAndReselects) {
    create();
    run([&] {
        controller->setAudioCaptureDevice(1);  // "Mic B"
        return controller->getAudioCaptureDeviceNames();
    });
    audio->set(audio->micVolume, 42);
    audio->set(audio->speakerVolume, 17);
    ASSERT_TRUE(waitUntil([&] { return notified(AUDIO_EVENT_MIC_GAIN, 42); }));
    ASSERT_TRUE(waitUntil([&] { return notified(AUDIO_EVENT_SPEAKER_VOLUME, 17); }));

    // "Mic B" moves to the end: it stays selected.
    audio->set(audio->microphones, {"Mic C", "Mic A", "Mic B"});
    ASSERT_TRUE(waitUntil([&] { return !reports.empty(); }));
    EXPECT_TRUE(reportsSoFar()[0].audioIn);
    EXPECT_FALSE(reportsSoFar()[0].audioOut);
    // The selection follows the device, not its number: "Mic B" was at 1 and is now selected at 2.
    EXPECT_EQ(audio->locked(audio->selectedMicrophone), 2);

    // Gone: still chosen, nothing else is selected; its sound goes to the first entry meanwhile.
    audio->set(audio->microphones, {"Mic C", "Mic A"});
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 2; }));
    EXPECT_TRUE(reportsSoFar()[1].audioIn);
    // Still the 2 from before, though the list now has two entries: the controller made no new
    // selection, and only its own answer falls back to 0.
    EXPECT_EQ(audio->locked(audio->selectedMicrophone), 2);
    EXPECT_EQ(run([&] { return controller->getAudioCaptureDevice(); }), 0);

    // Back at another place: selected there.
    audio->set(audio->microphones, {"Mic C", "Mic B", "Mic A"});
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 3; }));
    EXPECT_EQ(audio->locked(audio->selectedMicrophone), 1);
    EXPECT_EQ(run([&] { return controller->getAudioCaptureDevice(); }), 1);
}

// The sound server lists first the entry that follows its default, "Default", and a device may
// be named so too: each stays what was chosen when a device before it goes.
TEST_F(RDeviceControllerTest, TheDefaultEntryAndADeviceOfThatNameAreReselectedApart) {
    const std::vector<std::string> withMicA{"Default", "Mic A", "Default"};
    const std::vector<std::string> withoutMicA{"Default", "Default"};
    // Set before the controller exists, so that its first look already finds the list with three
    // entries.
    audio->set(audio->microphones, withMicA);
    create();
    struct Case {
        int chosen;
        int reselected;
    };
    // Reports seen so far. Each case adds two, one when "Mic A" goes and one when it returns.
    std::size_t changes = 0;
    // The device named "Default" moves from 2 to 1 when "Mic A" goes, while the entry for the
    // server's default stays at 0. A search by name alone would end at 0 both times.
    for (const Case& each : {Case{2, 1}, Case{0, 0}}) {
        run([&] {
            controller->setAudioCaptureDevice(each.chosen);
            return controller->getAudioCaptureDeviceNames();
        });
        audio->set(audio->microphones, withoutMicA);
        ASSERT_TRUE(waitUntil([&] { return reports.size() == changes + 1; })) << each.chosen;
        EXPECT_EQ(audio->locked(audio->selectedMicrophone), each.reselected) << each.chosen;
        audio->set(audio->microphones, withMicA);
        changes += 2;
        ASSERT_TRUE(waitUntil([&] { return reports.size() == changes; })) << each.chosen;
    }
}

// Two alike headsets bear one name: the one chosen keeps playing while other devices, the
// other headset among them, go and come back.
TEST_F(RDeviceControllerTest, OfDevicesBearingOneNameTheChosenOneIsReselected) {
    struct Step {
        std::vector<std::string> devices;
        int selected;
    };
    struct Case {
        const char* what;
        std::vector<std::string> devices;
        int chosen;
        std::vector<Step> steps;
    };
    const std::string head = "Headset";
    // Each case must begin with a list unlike the one the case before it left behind; with an
    // equal list no report would come and the wait would time out.
    const Case cases[] = {
        {"the second, a device before both going and coming back",
         {"Default", "Built-in", head, head},
         3,
         {{{"Default", head, head}, 2}, {{"Default", head, head, "Built-in"}, 2}}},
        {"the first, a device before both going and coming back",
         {"Default", "Built-in", head, head},
         2,
         {{{"Default", head, head}, 1}, {{"Default", head, head, "Built-in"}, 1}}},
        {"the second, a device coming before both", {"Default", head, head}, 2, {{{"Default", "USB", head, head}, 3}}},
        {"the second, the first going", {"Default", head, "Built-in", head}, 3, {{{"Default", "Built-in", head}, 2}}},
        {"the second, gone with the first and back",
         {"Default", head, head},
         2,
         {{{"Default", "Built-in"}, 0}, {{"Default", "Built-in", head, head}, 3}}},
    };
    create();
    run([&] { return controller->getAudioCaptureDeviceNames(); });
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        const std::size_t listed = reportsSoFar().size();
        audio->set(audio->microphones, each.devices);
        // The choice below is a number, so it may only be made once the controller has seen the
        // new list.
        ASSERT_TRUE(waitUntil([&] { return reports.size() > listed; }));
        run([&] {
            controller->setAudioCaptureDevice(each.chosen);
            return true;
        });
        for (const Step& step : each.steps) {
            // Counted before the change, since the report may arrive before the test thread gets
            // any further.
            const std::size_t before = reportsSoFar().size();
            audio->set(audio->microphones, step.devices);
            ASSERT_TRUE(waitUntil([&] { return reports.size() > before; }));
            // For the second headset at 3, "Built-in" going gives 2, and its return at the end
            // leaves it at 2. With both headsets gone the answer is 0, and when they return it is
            // 3 again, the second and not the first.
            EXPECT_EQ(run([&] { return controller->getAudioCaptureDevice(); }), step.selected)
                << step.devices.size() << " devices";
        }
    }
}

TEST_F(RDeviceControllerTest, ThePollRestsUntilAChangeIsTold) {
    create();
    run([&] { return controller->getAudioCaptureDeviceNames(); });
    ASSERT_TRUE(waitUntil([&] { return notified(AUDIO_EVENT_MIC_GAIN, 100); }));
    // Read on the logic thread, so the number is not taken in the middle of a poll.
    const std::uint64_t looks = run([&] { return audio->looks.load(); });
    // Ten poll periods; a poll that went on looking would have raised the count several times.
    std::this_thread::sleep_for(10 * 20ms);
    EXPECT_EQ(run([&] { return audio->looks.load(); }), looks) << "looks while nothing was told";

    audio->set(audio->micVolume, 61);
    EXPECT_TRUE(waitUntil([&] { return notified(AUDIO_EVENT_MIC_GAIN, 61); }));
}

TEST_F(RDeviceControllerTest, AFailedListReadIsLoggedAndThePollGoesOn) {
    test::LogCapture log;
    create();
    run([&] { return controller->getAudioOutputDeviceNames(); });
    audio->set(audio->failLists, true);
    // Two entries are awaited because one would not show that the poll survived its first failure.
    ASSERT_TRUE(waitUntil([&] { return log.count(logging::ERROR, "Failed to poll the audio capture devices: ") >= 2; }));
    audio->set(audio->failLists, false);
    audio->set(audio->micVolume, 55);
    EXPECT_TRUE(waitUntil([&] { return notified(AUDIO_EVENT_MIC_GAIN, 55); }));
}

TEST_F(RDeviceControllerTest, ActivityMonitorTicksWhileRunning) {
    create();
    run([&] {
        controller->startMicActivityMonitor();
        // The repeated start, and the repeated stop below, must be accepted.
        controller->startMicActivityMonitor();
    });
    ASSERT_TRUE(waitUntil([&] { return notified(AUDIO_EVENT_MIC_ACTIVITY, 9); }));
    EXPECT_TRUE(waitUntil([&] { return notified(AUDIO_EVENT_SPEAKER_ACTIVITY, 7); }));
    run([&] {
        controller->stopMicActivityMonitor();
        controller->stopMicActivityMonitor();
    });
    // Counted on the logic thread after the stop, so a tick that was already under way there has
    // been recorded and does not pass for a late one.
    const std::size_t count = run([&] {
        std::lock_guard<std::mutex> guard(lock);
        return notifications.size();
    });
    std::this_thread::sleep_for(50ms);
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(notifications.size(), count);
}

TEST_F(RDeviceControllerTest, FailedAudioStartIsLoggedAndStillReported) {
    test::LogCapture log;
    audio->set(audio->refuseSelection, true);
    create();
    run([&] { controller->initAudioDevices(); });
    EXPECT_TRUE(log.contains(logging::WARN, "Failed to initialize the audio devices: Invalid device index"));
    // No wait is needed: the report is made within initAudioDevices, which has returned by now.
    ASSERT_EQ(reportsSoFar().size(), 1U);
    EXPECT_TRUE(reportsSoFar()[0].audioIn);
    EXPECT_TRUE(reportsSoFar()[0].audioOut);
    EXPECT_FALSE(reportsSoFar()[0].videoIn);
}

TEST_F(RDeviceControllerTest, AudioKeysGoToTheFacadeAndOthersAreIgnored) {
    create();
    run([&] {
        controller->setByKey("audio.enableAEC", "1");
        controller->setByKey("video.anything", "2");
    });
    // The "audio." prefix is taken off before the facade sees the key, and the "video." key leaves
    // no entry at all.
    EXPECT_EQ(audio->locked(audio->options), std::vector<std::string>{"enableAEC=1"});
    EXPECT_EQ(run([&] { return controller->getByKey("audio.modeNS"); }), "value of modeNS");
    EXPECT_EQ(run([&] { return controller->getByKey("video.anything"); }), "");
    EXPECT_EQ(test::codeOf([&] { controller->setCustomValue({}, "1"); }), 1002);
    EXPECT_EQ(test::codeOf([&] { controller->getCustomValue({}); }), 1002);
}

TEST_F(RDeviceControllerTest, MissingTestSoundFails) {
    create();
    utils::setResourcesPath("");
    try {
        controller->playTestSound("");
        FAIL() << "no exception";
    } catch (const MediaException& error) {
        EXPECT_STREQ(error.what(), "The sample audio file is missing. Expected path: test.wav");
        EXPECT_EQ(error.code(), -1);
    }
    // A name that leads out of the resource directory is turned down with a code of its own, not
    // reported as a missing file.
    EXPECT_EQ(test::codeOf([&] { controller->playTestSound("../test.wav"); }), 1002);
}

TEST_F(RDeviceControllerTest, EngineControllerUsesTheConfiguredCameraSource) {
    // The variable is set only around create, so the camera source has to be picked there and not
    // at the first listing.
    setenv(kVideoSourceVariable, "synthetic", 1);
    auto engineController = RDeviceController::create([](AudioEventNotification, int) {}, [](bool, bool, bool) {},
                                                       voiceEngine, logic);
    unsetenv(kVideoSourceVariable);
    const CaptureDeviceList expected = {{sha1Hex("synthetic/0"), "Synthetic camera"}};
    EXPECT_EQ(run([&] { return engineController->getVideoCaptureDeviceNames(); }), expected);
    // This controller is a local one that the fixture's destructor does not know, so it is dropped
    // here on the logic thread while that still runs.
    run([&] { engineController.reset(); });
}

TEST_F(RDeviceControllerTest, TimedWorkEndsWithTheController) {
    create();
    run([&] {
        controller->getAudioCaptureDeviceNames();
        controller->startMicActivityMonitor();
    });
    const std::weak_ptr<RDeviceController> gone = controller;
    run([&] { controller.reset(); });
    // Expired at once, although the poll and the monitor were both in use: pending timed work must
    // not keep the controller alive.
    EXPECT_TRUE(gone.expired());
    std::size_t count;
    {
        std::lock_guard<std::mutex> guard(lock);
        count = notifications.size();
    }
    // A poll that outlived the controller would report this new volume and raise the count.
    audio->set(audio->micVolume, 3);
    std::this_thread::sleep_for(60ms);
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(notifications.size(), count);
}

}  // namespace
}  // namespace tlv::media
