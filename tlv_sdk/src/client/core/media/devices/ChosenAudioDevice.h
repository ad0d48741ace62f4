#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tlv::media {

// A microphone or speaker as chosen in a list of names, to find again once devices came or went.
// Devices bearing the same name (two alike headsets) are told apart by their order among
// themselves, which holds while others come and go. The sound server's list may start with an
// entry that follows its default and a device may bear that entry's name: a device chosen after
// the first is looked for only after the first.
struct ChosenAudioDevice {
    std::string name;
    // Which of the devices bearing that name, counted from 0.
    int twin = 0;
    bool first = false;
};

// The device at `index` of `devices`; none (no name) when the index is outside the list.
ChosenAudioDevice chosenAt(const std::vector<std::string>& devices, int index);

// Where the chosen device is in `devices`: the same one of its name, or the last of them when
// fewer bear it now; none when no device bears it.
std::optional<int> placeOf(const std::vector<std::string>& devices, const ChosenAudioDevice& chosen);

}  // namespace tlv::media
