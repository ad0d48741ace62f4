#pragma once

#include <cstdint>

namespace tlv::media::video {

// Decides whether a decoded picture that the codec marks as corrupted is shown. With error
// concealment a short run of concealed inter frames is shown; without it none is.
class CorruptPictureGate {
public:
    static constexpr std::int32_t kMaxConcealedInRow = 8;

    explicit CorruptPictureGate(bool errorConcealment = false) : errorConcealment_(errorConcealment) {}

    // False: drop the picture.
    bool admit(bool corrupted, bool keyFrame);
    // Corrupted inter frames admitted in a row; 0 after an intact one.
    std::int32_t corruptCount() const { return corruptCount_; }

private:
    bool errorConcealment_;
    std::int32_t corruptCount_ = 0;
};

}  // namespace tlv::media::video
