/*
 * Decides whose media passes; an empty list, unlike no list, admits nobody.
 */
#include "tlv_sdk/src/client/core/media/AllowedSenders.h"

#include <algorithm>

namespace tlv::media {

bool AllowedSenders::replace(const std::set<std::int64_t>& users) {
    // A first list only narrows down from everybody, so it gains no user.
    const bool gainsUser = users_ && std::any_of(users.begin(), users.end(),
                                                 [this](std::int64_t user) { return users_->count(user) == 0; });
    users_ = users;
    return gainsUser;
}

bool AllowedSenders::admits(std::int64_t userId) const { return !users_ || users_->count(userId) != 0; }

}  // namespace tlv::media
