#include "tlv_sdk/src/common/netio/CurlCall.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"

#include <fstream>
#include <optional>
#include <iterator>
#include <mutex>

namespace tlv::netio::curl {
namespace {

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

[[noreturn]] void fail(const std::string& text) {
    TLV_LOG_ERROR(text);
    throw StratelException(text, error_code::kUnspecified);
}

}  // namespace

void ensureGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

EasyHandle createEasyHandle(const std::string& failureText) {
    ensureGlobalInit();
    EasyHandle handle(curl_easy_init());
    if (!handle)
        fail(failureText);
    return handle;
}

void check(CURLcode code, const std::string& what) {
    if (code != CURLE_OK)
        fail(what + ": " + curl_easy_strerror(code));
}

void check(CURLMcode code, const std::string& what) {
    if (code != CURLM_OK)
        fail(what + ": " + curl_multi_strerror(code));
}

void applyTimeouts(CURL* handle, const NetworkTimeouts& timeouts) {
    setOption(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    setOption(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeouts.lowSpeedTime.count()));
    setOption(handle, CURLOPT_LOW_SPEED_LIMIT, timeouts.lowSpeedBytesPerSecond);
}

std::string systemCaBundlePath() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info && info->cainfo ? info->cainfo : "";
}

std::string combinedAuthorities(const std::string& systemBundlePath, const std::string& extraBundlePath) {
    std::string authorities = systemBundlePath.empty() ? "" : readFile(systemBundlePath).value_or("");
    const std::optional<std::string> extra = readFile(extraBundlePath);
    if (!extra) {
        TLV_LOG_ERROR("Failed to read the CA bundle " << extraBundlePath);
        return authorities;
    }
    return authorities + "\n" + *extra;
}

}  // namespace tlv::netio::curl
