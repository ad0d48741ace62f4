#pragma once

#include "tlv_sdk/src/client/core/media/camera/CaptureDriver.h"

#include <map>
#include <mutex>
#include <vector>

namespace tlv::media {

// Cameras without hardware: each draws a moving test pattern with its frame counter.
// The picture of frame n (counted from 0 at each start): a grey background; a white bar
// kSyntheticBarWidth wide whose left edge is at (n * kSyntheticBarStep) mod width; and,
// across the top kSyntheticCodeRows rows, the counter in 32 blocks of kSyntheticCodeBlock
// pixels, most significant bit first, white for 1 and black for 0; below it the counter in
// black decimal digits for people looking at the picture.
constexpr int kSyntheticBarWidth = 16;
constexpr int kSyntheticBarStep = 8;
constexpr int kSyntheticCodeBlock = 8;
constexpr int kSyntheticCodeRows = 8;
// The name of a started stream's thread.
constexpr const char* kSyntheticCaptureThread = "synthetic cam";

struct SyntheticDevice {
    std::string path;
    std::string name;
};

class SyntheticCaptureDriver : public CaptureDriver {
public:
    // The devices present and the modes each offers.
    explicit SyntheticCaptureDriver(std::vector<SyntheticDevice> devices = {{"synthetic/0", "Synthetic camera"}},
                                    std::vector<CaptureCapability> capabilities = defaultCapabilities());

    static std::vector<CaptureCapability> defaultCapabilities();

    CaptureDeviceList listDevices() override;
    std::unique_ptr<CaptureStream> open(const std::string& deviceId) override;
    std::unique_ptr<DeviceWatch> watchDevices(std::function<void()> onChange) override;

    // Plugs and unplugs devices: the list becomes `devices` and every watch hears of it.
    void setDevices(std::vector<SyntheticDevice> devices);

private:
    // Shared with the watches, which may outlive the driver.
    struct Watchers {
        std::mutex lock;
        std::map<int, std::function<void()>> callbacks;
        int nextKey = 0;
    };
    class Watch;

    std::mutex lock_;
    std::vector<SyntheticDevice> devices_;
    const std::vector<CaptureCapability> capabilities_;
    const std::shared_ptr<Watchers> watchers_ = std::make_shared<Watchers>();
};

}  // namespace tlv::media
