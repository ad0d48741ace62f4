/*
 * Checks URLs before they are fetched and strips them for logging, working on the text alone
 * without a full URL parser.
 */
#include "tlv_sdk/src/client/core/logic/service/ServiceUrls.h"

#include <boost/algorithm/string/predicate.hpp>

namespace tlv::logic {

bool isHttpsUrl(const std::string& url) {
    return boost::algorithm::istarts_with(url, "https://") && url.size() > 8;
}

std::string redactedUrl(const std::string& url) {
    std::string result = url;
    const std::string::size_type query = result.find_first_of("?#");
    if (query != std::string::npos) {
        result = result.substr(0, query) + result[query] + "[redacted]";
    }
    const std::string::size_type schemeEnd = result.find("://");
    const std::string::size_type authorityStart = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
    const std::string::size_type authorityEnd = result.find('/', authorityStart);
    // Searching backwards from the first slash ignores an "@" in the path and takes the last one
    // before it. Without a slash the search starts at the end of the text.
    const std::string::size_type at = result.rfind('@', authorityEnd);
    if (at != std::string::npos && at >= authorityStart) {
        result.replace(authorityStart, at - authorityStart, "[redacted]");
    }
    return result;
}

}  // namespace tlv::logic
