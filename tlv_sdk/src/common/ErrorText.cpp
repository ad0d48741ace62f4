#include "tlv_sdk/src/common/Utils.h"

#include <string.h>

namespace tlv::utils {

std::string getSystemErrorText(int code) {
    // strerrordesc_np has no text for unknown codes, unlike strerror's "Unknown error N".
    const char* description = strerrordesc_np(code);
    const std::string prefix = "(" + std::to_string(code) + "; ";
    if (description == nullptr || std::char_traits<char>::length(description) <= 2)
        return prefix + " <failed to get system error description> )";
    return prefix + description + ")";
}

std::string errorCodeToString(const boost::system::error_code& error) {
    return "[" + error.message() + ", " + std::to_string(error.value()) + "]";
}

}  // namespace tlv::utils
