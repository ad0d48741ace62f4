#pragma once

#include <string>

namespace tlv::media {

// A microphone or speaker as listed: the name a person reads, and the sound server's own name
// for it, which stays the same while the device goes and comes back where names may be alike
// (two headsets of one kind); empty where the server has none (the entry following its default).
struct ListedAudioDevice {
    std::string name;
    std::string key;

    bool operator==(const ListedAudioDevice& other) const { return name == other.name && key == other.key; }
    bool operator!=(const ListedAudioDevice& other) const { return !(*this == other); }
};

}  // namespace tlv::media
