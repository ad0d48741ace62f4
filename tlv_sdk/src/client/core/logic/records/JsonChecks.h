#pragma once

#include <map>
#include <string>

#include <json/value.h>

namespace tlv::logic {

// Checks that `value` is an object holding every listed member with the expected type.
// A positive signed integer also counts as an unsigned one. On failure returns false
// and describes the first offending member (in name order) in `error`; on success
// leaves `error` untouched.
bool checkJsonElements(std::string& error, const std::map<std::string, Json::ValueType>& expected,
                       const Json::Value& value);

}  // namespace tlv::logic
