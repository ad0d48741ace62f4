#pragma once

#include "tlv_sdk/src/common/netio/NetworkTimeouts.h"

#include <curl/curl.h>

#include <memory>
#include <string>

// Checked libcurl calls: a failure is logged at ERROR as "<what>: <libcurl's text>" and raised
// as tlv::StratelException with that text and code -1.
namespace tlv::netio::curl {

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

// libcurl's process-wide set-up, done once before the first handle.
void ensureGlobalInit();

// Creates an easy handle; a failure is logged and raised with the given text.
EasyHandle createEasyHandle(const std::string& failureText);

void check(CURLcode code, const std::string& what);
void check(CURLMcode code, const std::string& what);

template <typename Value>
void setOption(CURL* handle, CURLoption option, Value value) {
    check(curl_easy_setopt(handle, option, value), "Failed to set cURL option " + std::to_string(option));
}

void applyTimeouts(CURL* handle, const NetworkTimeouts& timeouts);

// The PEM authorities libcurl trusts by default; empty when it was built without a bundle.
std::string systemCaBundlePath();

// The authorities of the system bundle followed by those of the extra file, as one PEM text;
// a file that cannot be read adds nothing (the extra one is logged at ERROR).
std::string combinedAuthorities(const std::string& systemBundlePath, const std::string& extraBundlePath);

}  // namespace tlv::netio::curl
