#include "tlv_sdk/src/client/core/media/video/CorruptPictureGate.h"

namespace tlv::media::video {

bool CorruptPictureGate::admit(bool corrupted, bool keyFrame) {
    if (!corrupted) {
        corruptCount_ = 0;
        return true;
    }
    // A key frame is the recovery point: a damaged one is never shown.
    if (keyFrame) {
        return false;
    }
    ++corruptCount_;
    const std::int32_t limit = errorConcealment_ ? kMaxConcealedInRow : 0;
    if (corruptCount_ <= limit) {
        return true;
    }
    if (!errorConcealment_) {
        corruptCount_ = 0;
    }
    return false;
}

}  // namespace tlv::media::video
