#pragma once

#include "tlv_sdk/src/client/core/media/camera/CaptureDriver.h"

#include <functional>
#include <string>
#include <thread>

namespace tlv::media {

// Tells of video device nodes ("video*") created, removed or changed in a directory, through
// inotify, on a thread of its own. A failure to watch is logged; the callback is then never
// called.
class VideoDevicesConfListener : public DeviceWatch {
public:
    VideoDevicesConfListener(const std::string& directory, std::function<void()> callback);
    // Ends and joins the thread.
    ~VideoDevicesConfListener() override;
    VideoDevicesConfListener(const VideoDevicesConfListener&) = delete;
    VideoDevicesConfListener& operator=(const VideoDevicesConfListener&) = delete;

private:
    void run();
    // True when a read event named a video node.
    bool readEvents();

    const std::function<void()> callback_;
    int inotify_ = -1;
    int stopEvent_ = -1;
    std::thread thread_;
};

}  // namespace tlv::media
