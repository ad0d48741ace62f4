#pragma once

#include <functional>
#include <string>
#include <utility>

namespace tlv::media {

// Hears a camera's failures while it is registered with the camera; called on the camera's
// own threads.
class CameraErrorHandler {
public:
    using Function = std::function<void(int code, const std::string& message)>;

    explicit CameraErrorHandler(Function onError) : onError_(std::move(onError)) {}

    void onError(int code, const std::string& message) const { onError_(code, message); }

private:
    const Function onError_;
};

}  // namespace tlv::media
