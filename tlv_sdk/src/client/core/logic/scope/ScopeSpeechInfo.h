#pragma once

#include <cstdint>
#include <map>
#include <set>

namespace tlv::media {

// How loud each participant of a scope speaks right now; the local user is -1.
struct ScopeSpeechInfo {
    std::map<std::int64_t, int> activity;
    std::set<std::int64_t> activeSpeakers;

    bool operator==(const ScopeSpeechInfo& other) const {
        return activity == other.activity && activeSpeakers == other.activeSpeakers;
    }
};

}  // namespace tlv::media
