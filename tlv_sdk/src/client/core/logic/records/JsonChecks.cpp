#include "tlv_sdk/src/client/core/logic/records/JsonChecks.h"

namespace tlv::logic {

namespace {
bool hasAcceptableType(const Json::Value& member, Json::ValueType expected) {
    if (member.type() == expected) {
        return true;
    }
    // Parsed non-negative numbers are stored as signed integers.
    return expected == Json::uintValue && member.type() == Json::intValue && member.asInt64() > 0;
}
}  // namespace

bool checkJsonElements(std::string& error, const std::map<std::string, Json::ValueType>& expected,
                       const Json::Value& value) {
    if (!value.isObject()) {
        error = "The property is not an object";
        return false;
    }
    for (const auto& [name, type] : expected) {
        if (!value.isMember(name)) {
            error = "Required JSON element not specified: " + name;
            return false;
        }
        const Json::Value& member = value[name];
        if (!hasAcceptableType(member, type)) {
            error = "JSON element " + name + " has wrong type. Got " +
                    std::to_string(static_cast<int>(member.type())) + " but should be " +
                    std::to_string(static_cast<int>(type));
            return false;
        }
    }
    return true;
}

}  // namespace tlv::logic
