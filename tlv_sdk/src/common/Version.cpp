#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/Utils.h"

#include <boost/lexical_cast.hpp>

namespace tlv::utils {

namespace {
const char* const kClientVersion = "3.0.2.10";
const char* const kMinimumVersion = "0.0.0.0";
}  // namespace

std::string getClientVersion() { return kClientVersion; }

Version parseVersion(const std::string& version) {
    Version parts{0, 0, 0, 0};
    std::size_t start = 0;
    for (std::size_t index = 0; index < parts.size() && start <= version.size(); ++index) {
        std::size_t end = version.find('.', start);
        if (end == std::string::npos)
            end = version.size();
        const std::string component = version.substr(start, end - start);
        try {
            parts[index] = boost::lexical_cast<int>(component);
        } catch (const boost::bad_lexical_cast&) {
            TLV_LOG_ERROR("Failed to convert client version component: \"" << component
                                                                            << "\" of \"" << version << "\"");
            throw;
        }
        start = end + 1;
    }
    return parts;
}

int isVersionAtLeast(const std::string& version) {
    const Version given = parseVersion(version);
    const Version minimum = parseVersion(kMinimumVersion);
    for (std::size_t index = 0; index < given.size(); ++index) {
        if (given[index] != minimum[index])
            return given[index] > minimum[index] ? 1 : -1;
    }
    return 0;
}

}  // namespace tlv::utils
