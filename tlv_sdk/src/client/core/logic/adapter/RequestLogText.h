#pragma once

#include <string>

namespace tlv::logic {

// A request text as it may be logged: authentication details and proxy credentials
// replaced, a text that is no JSON request reduced to its length.
std::string requestLogText(const std::string& text);

}  // namespace tlv::logic
