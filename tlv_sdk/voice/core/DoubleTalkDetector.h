#pragma once

#include <cstddef>
#include <deque>
#include <vector>

namespace tlv::voice {

// Tells frames the near end speaks in from those only the far end's echo could fill. The echo
// path's coupling is estimated from the cross-correlation of the microphone with the played-out
// signal over the lags an echo can come back at: a near-end voice does not correlate with the far
// end, so talking at once leaves the estimate where the echo path put it (near zero without one).
// A frame well above the echo that coupling makes of the recent far end is the near end's.
// Frames are 10 ms, mono, floats in [-1, 1], at the processing rate (a multiple of 8 kHz).
class DoubleTalkDetector {
public:
    DoubleTalkDetector();

    // One frame of playout, in the order played.
    void addFarEnd(const std::vector<float>& frame);
    // One frame of microphone signal, the newest, before echo control. True when it is louder
    // than the far end can have made it; false while too little far end was heard to tell.
    bool nearEndDominates(const std::vector<float>& frame);
    void reset();

private:
    void decimate(const std::vector<float>& frame, float* out) const;
    double farEnergyAround(std::size_t lagFrames) const;

    std::vector<float> farHistory_;        // the far end at 8 kHz, newest last
    std::vector<double> correlation_;      // smoothed microphone × far end, by lag
    std::deque<double> farFrameEnergy_;    // mean square of each far frame, newest first
    double farEnergy_ = 0;                 // smoothed far energy at 8 kHz, the correlation's scale
    std::size_t farFramesHeard_ = 0;
};

}  // namespace tlv::voice
