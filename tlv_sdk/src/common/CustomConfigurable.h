#pragma once

#include <string>
#include <vector>

namespace tlv {

// An object with settings addressed by dotted keys ("video.maxBitrate"). A class that has
// such settings overrides the two section-wise operations; the others refuse every key.
class CustomConfigurable {
public:
    virtual ~CustomConfigurable() = default;

    // Both throw logic::LogicException 1002 unless overridden.
    virtual void setCustomValue(const std::vector<std::string>& keySections, const std::string& value);
    virtual std::string getCustomValue(const std::vector<std::string>& keySections);

    // Split the key at each "."; a key with an empty section throws logic::LogicException.
    void setProperty(const std::string& key, const std::string& value);
    std::string getProperty(const std::string& key);
};

}  // namespace tlv
