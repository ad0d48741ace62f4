/*
 * Remembers an audio device picked from a list and finds it again in a later list. chosenAt turns
 * an index into a name, a key and a rank among equal names; placeOf looks the device up by these
 * marks, treating entry 0 apart from the rest.
 */
#include "tlv_sdk/src/client/core/media/devices/ChosenAudioDevice.h"

#include <algorithm>

namespace tlv::media {
namespace {

// The places of the devices bearing `name`, looked for from `from` on.
std::vector<int> placesNamed(const std::vector<ListedAudioDevice>& devices, const std::string& name, int from) {
    std::vector<int> places;
    for (int place = from; place < static_cast<int>(devices.size()); ++place) {
        if (devices[static_cast<std::size_t>(place)].name == name) {
            places.push_back(place);
        }
    }
    return places;
}

}  // namespace

ChosenAudioDevice chosenAt(const std::vector<ListedAudioDevice>& devices, int index) {
    if (index < 0 || index >= static_cast<int>(devices.size())) {
        return {};
    }
    const ListedAudioDevice& device = devices[static_cast<std::size_t>(index)];
    if (index == 0) {
        return {device.name, device.key, 0, true};
    }
    // Entry 0 is left out of the count: with names A, A, B, A, index 3 has places 1 and 3 to
    // choose from and becomes twin 1.
    const std::vector<int> places = placesNamed(devices, device.name, 1);
    const auto twin = std::find(places.begin(), places.end(), index) - places.begin();
    return {device.name, device.key, static_cast<int>(twin), false};
}

std::optional<int> placeOf(const std::vector<ListedAudioDevice>& devices, const ChosenAudioDevice& chosen) {
    if (!devices.empty() && chosen.first && devices.front().name == chosen.name) {
        return 0;
    }
    // Must precede the key search, which starts at begin() + 1.
    if (devices.empty()) {
        return std::nullopt;
    }
    if (!chosen.key.empty()) {
        const auto at = std::find_if(devices.begin() + 1, devices.end(),
                                     [&](const ListedAudioDevice& device) { return device.key == chosen.key; });
        // A key that is gone means not listed; there is no fallback to the name.
        if (at == devices.end()) {
            return std::nullopt;
        }
        return static_cast<int>(at - devices.begin());
    }
    const std::vector<int> places = placesNamed(devices, chosen.name, chosen.first ? 0 : 1);
    // With twin 1 and only place 2 left, min(1, 0) picks place 2.
    if (places.empty()) {
        return std::nullopt;
    }
    // Fewer of them than before: one of the others went, and the chosen one is the last left.
    return places[static_cast<std::size_t>(std::min<int>(chosen.twin, static_cast<int>(places.size()) - 1))];
}

}  // namespace tlv::media
