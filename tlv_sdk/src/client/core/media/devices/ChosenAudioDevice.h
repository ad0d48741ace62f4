#pragma once

#include "tlv_sdk/src/client/core/media/audio/AudioDeviceFacade.h"

#include <optional>
#include <string>
#include <vector>

namespace tlv::media {

// A microphone or speaker as chosen in a list, to find again once devices came or went: by the
// sound server's own name for it, which tells alike devices (two headsets of one kind) apart
// however the server orders them after a replug. A device listed without one is found by its
// name, alike devices by their order among themselves, which holds while others come and go.
// The sound server's list may start with an entry that follows its default and a device may bear
// that entry's name: a device chosen after the first is looked for only after the first.
struct ChosenAudioDevice {
    std::string name;
    std::string key;
    // Which of the devices bearing that name, counted from 0.
    int twin = 0;
    bool first = false;
};

// The device at `index` of `devices`; none (no name) when the index is outside the list.
ChosenAudioDevice chosenAt(const std::vector<ListedAudioDevice>& devices, int index);

// Where the chosen device is in `devices`: the one of its key; without a key, the same one of its
// name, or the last of them when fewer bear it now; none when it is not listed.
std::optional<int> placeOf(const std::vector<ListedAudioDevice>& devices, const ChosenAudioDevice& chosen);

}  // namespace tlv::media
