// A case of the tables of devices that go and come back: which one, and for how long.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

namespace tlv::voice::test_devices {

struct DeviceGap {
    bool speaker;  // else the microphone
    std::chrono::milliseconds away;
};

// "SpeakerAway100ms": also the case's name in the test's.
inline std::string describe(const DeviceGap& gap) {
    return std::string(gap.speaker ? "Speaker" : "Microphone") + "Away" + std::to_string(gap.away.count()) + "ms";
}

inline void PrintTo(const DeviceGap& gap, std::ostream* out) {
    *out << describe(gap);
}

}  // namespace tlv::voice::test_devices
