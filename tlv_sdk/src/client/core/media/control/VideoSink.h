#pragma once

#include <memory>
#include <string>

#include "tlv_sdk/src/client/core/media/control/FrameReceiver.h"
#include "tlv_sdk/src/client/core/media/control/FrameResizeEventListener.h"

namespace tlv::media {

// Where the decoded video of one remote stream goes; the application addresses it by id.
class VideoSink : public FrameReceiver {
public:
    virtual std::string id() const = 0;
    virtual void setFrameResizeListener(std::weak_ptr<render::FrameResizeEventListener> listener) = 0;
};

}  // namespace tlv::media
