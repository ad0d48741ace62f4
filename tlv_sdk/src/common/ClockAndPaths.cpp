#include "tlv_sdk/src/common/Utils.h"

#include <chrono>
#include <cstdlib>
#include <mutex>

namespace tlv::utils {

namespace {
const char* const kProductDirectory = "Tolvio_v3";

std::mutex resourcesMutex;
std::string resourcesPath;

bool isAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }
}  // namespace

std::int64_t getTimeMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::uint64_t getMonotonicMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string getDataDir() {
    // XDG rules: a relative XDG_DATA_HOME is ignored.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (isAbsolute(dataHome))
        return std::string(dataHome) + "/" + kProductDirectory;
    const char* home = std::getenv("HOME");
    if (isAbsolute(home))
        return std::string(home) + "/.local/share/" + kProductDirectory;
    return {};
}

void setResourcesPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(resourcesMutex);
    resourcesPath = path;
}

std::string getResourcesPath() {
    std::lock_guard<std::mutex> lock(resourcesMutex);
    return resourcesPath;
}

}  // namespace tlv::utils
