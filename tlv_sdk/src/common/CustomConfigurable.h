#pragma once

#include <string>
#include <vector>

namespace tlv {

// An object that takes properties addressed by dotted keys ("video.maxBitrate"). A derived
// class overrides the value operations it supports; the others refuse every key.
class CustomConfigurable {
public:
    virtual ~CustomConfigurable() = default;

    // Both throw LogicException 1002 unless overridden.
    virtual void setCustomValue(const std::vector<std::string>& keySections, const std::string& value);
    virtual std::string getCustomValue(const std::vector<std::string>& keySections);

    // Split the key into its sections first; a key with an empty section throws
    // LogicException 1002 "Empty section in key" before the object sees it.
    void setByKey(const std::string& key, const std::string& value);
    std::string getByKey(const std::string& key);
};

// The key without its first section ("global.service.x" -> "service.x"); one section is
// answered as it is. Throws LogicException 1002 for no sections.
std::string popSubkey(const std::vector<std::string>& keySections);

}  // namespace tlv
