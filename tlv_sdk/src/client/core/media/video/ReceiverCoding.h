#pragma once

#include <cstdint>
#include <map>

namespace tlv::media::video {

// How the local video is protected for the users receiving it.
struct ReceiverCoding {
    // Forward error correction: only for a single receiver without the receiver flag.
    bool fec = false;
    // Redundant encoding: unless some receiver has the flag.
    bool redundantEncoding = false;
};

// `receivers`: user id -> receiver flag.
ReceiverCoding codingForReceivers(const std::map<std::int64_t, bool>& receivers);

}  // namespace tlv::media::video
