#pragma once

#include <string>
#include <vector>

namespace tlv::logic {

// The sections of a dotted property key ("video.maxBitrate" -> "video", "maxBitrate").
// Throws LogicException 1002 "Empty section in key" for a key with an empty section.
std::vector<std::string> propertyKeySections(const std::string& key);

}  // namespace tlv::logic
