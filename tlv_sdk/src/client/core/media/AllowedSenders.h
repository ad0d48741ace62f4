#pragma once

#include <cstdint>
#include <optional>
#include <set>

namespace tlv::media {

// The remote users whose media a channel takes: everybody until a list is given.
class AllowedSenders {
public:
    // True when the new list admits a user that the list it replaces did not: the
    // transport's keys must then be renegotiated.
    bool replace(const std::set<std::int64_t>& users);
    bool admits(std::int64_t userId) const;

private:
    std::optional<std::set<std::int64_t>> users_;
};

}  // namespace tlv::media
