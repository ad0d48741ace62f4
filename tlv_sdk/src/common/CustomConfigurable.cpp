#include "tlv_sdk/src/common/CustomConfigurable.h"

#include "tlv_sdk/src/common/StratelException.h"

namespace tlv {

namespace {

[[noreturn]] void throwNotConfigurable() {
    throw logic::LogicException("Current class instance is not configured to work with passed parameter type",
                                error_code::kInvalidArgument);
}

std::vector<std::string> keySections(const std::string& key) {
    std::vector<std::string> sections;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type dot = key.find('.', start);
        sections.push_back(key.substr(start, dot - start));
        if (sections.back().empty()) {
            throw logic::LogicException("Empty section in key");
        }
        if (dot == std::string::npos) {
            return sections;
        }
        start = dot + 1;
    }
}

}  // namespace

void CustomConfigurable::setCustomValue(const std::vector<std::string>&, const std::string&) {
    throwNotConfigurable();
}

std::string CustomConfigurable::getCustomValue(const std::vector<std::string>&) {
    throwNotConfigurable();
}

void CustomConfigurable::setProperty(const std::string& key, const std::string& value) {
    setCustomValue(keySections(key), value);
}

std::string CustomConfigurable::getProperty(const std::string& key) {
    return getCustomValue(keySections(key));
}

}  // namespace tlv
