/*
 * Derives both protection choices from the receiver map alone; an empty map gives no fec but does
 * give redundant encoding.
 */
#include "tlv_sdk/src/client/core/media/video/ReceiverCoding.h"

#include <algorithm>

namespace tlv::media::video {

ReceiverCoding codingForReceivers(const std::map<std::int64_t, bool>& receivers) {
    const bool anyFlagged =
        std::any_of(receivers.begin(), receivers.end(), [](const auto& receiver) { return receiver.second; });
    return {receivers.size() == 1 && !anyFlagged, !anyFlagged};
}

}  // namespace tlv::media::video
