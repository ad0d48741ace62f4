#include "tlv_sdk/src/common/CustomConfigurable.h"

#include "tlv_sdk/src/common/PropertyKey.h"
#include "tlv_sdk/src/common/StratelException.h"

namespace tlv {
namespace {
[[noreturn]] void refuse() {
    throw logic::LogicException("Current class instance is not configured to work with passed parameter type",
                                error_code::kInvalidArgument);
}
}  // namespace

void CustomConfigurable::setCustomValue(const std::vector<std::string>&, const std::string&) { refuse(); }

std::string CustomConfigurable::getCustomValue(const std::vector<std::string>&) { refuse(); }

void CustomConfigurable::setByKey(const std::string& key, const std::string& value) {
    setCustomValue(logic::propertyKeySections(key), value);
}

std::string CustomConfigurable::getByKey(const std::string& key) {
    return getCustomValue(logic::propertyKeySections(key));
}

std::string popSubkey(const std::vector<std::string>& keySections) {
    if (keySections.empty()) {
        throw logic::LogicException("Key is too short to get subkey", error_code::kInvalidArgument);
    }
    if (keySections.size() == 1) {
        return keySections.front();
    }
    std::string subkey = keySections[1];
    for (std::size_t index = 2; index < keySections.size(); ++index) {
        subkey += "." + keySections[index];
    }
    return subkey;
}

}  // namespace tlv
