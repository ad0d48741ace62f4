#include "tlv_sdk/src/common/PropertyKey.h"

#include "tlv_sdk/src/common/StratelException.h"

namespace tlv::logic {

std::vector<std::string> propertyKeySections(const std::string& key) {
    std::vector<std::string> sections;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type dot = key.find('.', start);
        sections.push_back(key.substr(start, dot - start));
        if (sections.back().empty()) {
            throw LogicException("Empty section in key", error_code::kInvalidArgument);
        }
        if (dot == std::string::npos) {
            return sections;
        }
        start = dot + 1;
    }
}

}  // namespace tlv::logic
