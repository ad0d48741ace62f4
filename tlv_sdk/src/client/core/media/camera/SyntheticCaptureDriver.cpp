/*
 * Plays the part of a camera driver with a drawn test pattern in place of hardware. A device id is
 * looked up among the present devices, and a stream then offers the modes the driver was built
 * with, takes one through apply and draws pictures in it on a thread of its own from start to
 * stop. The list of devices and the watches' callbacks have separate locks, so that a callback can
 * ask the driver for the new list. A mode has to be applied before start, since the thread is
 * given a copy of the mode as it stands then.
 */
#include "tlv_sdk/src/client/core/media/camera/SyntheticCaptureDriver.h"

#include "tlv_sdk/src/client/core/media/camera/SyntheticPicture.h"
#include "tlv_sdk/src/common/ThreadName.h"
#include "tlv_sdk/src/common/Utils.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>

namespace tlv::media {
namespace {

// Draws frames at the applied mode's rate on its own thread. The picture handler may drop the
// last reference to the stream's owner, which then stops the stream from that very thread: the
// thread is left to end by itself, and it touches only what it shares with the stream.
class SyntheticStream : public CaptureStream {
public:
    explicit SyntheticStream(std::vector<CaptureCapability> capabilities) : capabilities_(std::move(capabilities)) {}
    ~SyntheticStream() override { stop(); }

    std::vector<CaptureCapability> capabilities() override { return capabilities_; }

    // The index alone decides whether a mode is offered, so the list needs distinct indexes; size
    // and rate are then taken from the argument as given. A refused mode leaves the earlier one in
    // place.
    bool apply(const CaptureCapability& capability) override {
        const bool offered = std::any_of(capabilities_.begin(), capabilities_.end(), [&](const auto& offered) {
            return offered.index == capability.index;
        });
        if (offered) {
            mode_ = capability;
        }
        return offered;
    }

    void start(PictureHandler handler) override {
        // Ends an earlier run first: assigning to a std::thread that is still joinable would
        // terminate the process.
        stop();
        run_ = std::make_shared<Run>();
        thread_ = std::thread([run = run_, mode = mode_, handler = std::move(handler)] { draw(*run, mode, handler); });
    }

    void stop() override {
        if (!run_) {
            return;
        }
        {
            // The flag changes under the lock so that the wake cannot fall between the drawing
            // thread's check and its wait; it would then sleep on until the next picture is due.
            std::lock_guard<std::mutex> guard(run_->lock);
            run_->running = false;
        }
        run_->wake.notify_all();
        // A thread cannot join itself. Once detached it still holds its own reference to the Run,
        // so the reset below does not take the lock and flag away from it.
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else if (thread_.joinable()) {
            thread_.join();
        }
        run_.reset();
    }

private:
    // What the stream and its drawing thread share. Each start makes a new one, so a detached
    // thread of an earlier run keeps seeing its own flag as false.
    struct Run {
        std::mutex lock;
        std::condition_variable wake;
        bool running = true;
    };

    static void draw(Run& run, const CaptureCapability& mode, const PictureHandler& handler) {
        utils::nameCurrentThread(kSyntheticCaptureThread);
        SyntheticPicture picture(mode.width, mode.height);
        // 30 frames a second give 33,333 microseconds; a rate of 0 or less counts as 1, which also
        // keeps the division from failing.
        const auto interval = std::chrono::microseconds(1'000'000 / std::max(mode.maxFps, 1));
        const auto start = std::chrono::steady_clock::now();
        const std::int64_t startMicros = utils::getTimeMicros();
        auto due = start;
        for (std::uint32_t counter = 0;; ++counter) {
            picture.draw(counter);
            // Taken when due, as a camera's sensor keeps its pace whatever the reader's delay.
            handler(picture.data(), picture.length(),
                    startMicros + std::chrono::duration_cast<std::chrono::microseconds>(due - start).count());
            // Counted from the last due time, not from now, so delays do not add up. After a slow
            // handler the wait returns at once and the late pictures follow back to back until the
            // pace is regained.
            due += interval;
            std::unique_lock<std::mutex> guard(run.lock);
            if (run.wake.wait_until(guard, due, [&run] { return !run.running; })) {
                return;
            }
        }
    }

    const std::vector<CaptureCapability> capabilities_;
    CaptureCapability mode_;
    std::shared_ptr<Run> run_;
    std::thread thread_;
};

}  // namespace

class SyntheticCaptureDriver::Watch : public DeviceWatch {
public:
    Watch(std::shared_ptr<Watchers> watchers, std::function<void()> onChange) : watchers_(std::move(watchers)) {
        std::lock_guard<std::mutex> guard(watchers_->lock);
        // Keys only count up, so erasing one watch cannot hit another that registered later.
        key_ = watchers_->nextKey++;
        watchers_->callbacks.emplace(key_, std::move(onChange));
    }
    // Waits for a notice being given, as the callbacks run under the lock.
    ~Watch() override {
        std::lock_guard<std::mutex> guard(watchers_->lock);
        watchers_->callbacks.erase(key_);
    }

private:
    const std::shared_ptr<Watchers> watchers_;
    int key_ = 0;
};

SyntheticCaptureDriver::SyntheticCaptureDriver(std::vector<SyntheticDevice> devices,
                                               std::vector<CaptureCapability> capabilities)
    : devices_(std::move(devices)), capabilities_(std::move(capabilities)) {}

std::vector<CaptureCapability> SyntheticCaptureDriver::defaultCapabilities() {
    // Each entry is index, width, height, highest and lowest rate: the first is 320x240 at 30 down
    // to 1 frames a second.
    return {{0, 320, 240, 30, 1}, {1, 640, 480, 30, 1}, {2, 800, 600, 30, 1}, {3, 1280, 720, 30, 1}};
}

CaptureDeviceList SyntheticCaptureDriver::listDevices() {
    std::lock_guard<std::mutex> guard(lock_);
    CaptureDeviceList list;
    for (const auto& device : devices_) {
        addCaptureDevice(list, device.path, device.name);
    }
    return list;
}

// The id is the SHA-1 hex of the device's path, looked up in the current list: a device that
// setDevices has removed gives null, while a stream opened earlier keeps running.
std::unique_ptr<CaptureStream> SyntheticCaptureDriver::open(const std::string& deviceId) {
    std::lock_guard<std::mutex> guard(lock_);
    const bool present = std::any_of(devices_.begin(), devices_.end(),
                                     [&](const auto& device) { return utils::sha1Hex(device.path) == deviceId; });
    return present ? std::make_unique<SyntheticStream>(capabilities_) : nullptr;
}

std::unique_ptr<DeviceWatch> SyntheticCaptureDriver::watchDevices(std::function<void()> onChange) {
    return std::make_unique<Watch>(watchers_, std::move(onChange));
}

void SyntheticCaptureDriver::setDevices(std::vector<SyntheticDevice> devices) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        devices_ = std::move(devices);
    }
    // The list's lock is free again by now, so a callback may call listDevices or open. It must
    // not create or destroy a watch, as both take the lock held here.
    std::lock_guard<std::mutex> guard(watchers_->lock);
    for (const auto& callback : watchers_->callbacks) {
        callback.second();
    }
}

}  // namespace tlv::media
