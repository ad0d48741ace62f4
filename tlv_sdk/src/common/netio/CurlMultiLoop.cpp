#include "tlv_sdk/src/common/netio/CurlMultiLoop.h"

#include "tlv_sdk/src/common/netio/CurlCall.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"

#include <boost/thread/thread.hpp>

namespace tlv::netio {
namespace {

// libcurl's own time-outs shorten the wait when they are due earlier.
constexpr int kLongestWaitMs = 1000;

}  // namespace

void CurlCanceller::cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    if (multi_)
        curl_multi_wakeup(multi_);
}

bool CurlCanceller::cancelled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
}

void CurlCanceller::attach(CURLM* multi) {
    std::lock_guard<std::mutex> lock(mutex_);
    multi_ = multi;
}

void CurlCanceller::detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    multi_ = nullptr;
}

CurlMultiLoop::CurlMultiLoop(CURL* easy, CurlCanceller& canceller, const std::string& purpose)
    : easy_(easy), canceller_(canceller) {
    multi_ = curl_multi_init();
    if (!multi_) {
        const std::string text = "Failed to create CURLM handle for " + purpose + " connection";
        TLV_LOG_ERROR(text);
        throw StratelException(text, error_code::kUnspecified);
    }
    try {
        curl::check(curl_multi_add_handle(multi_, easy_), "Failed to add handle to multi handle");
    } catch (...) {
        curl_multi_cleanup(multi_);
        throw;
    }
    added_ = true;
    canceller_.attach(multi_);
}

CurlMultiLoop::~CurlMultiLoop() {
    canceller_.detach();
    if (added_ && curl_multi_remove_handle(multi_, easy_) != CURLM_OK)
        TLV_LOG_ERROR("curl_multi_remove_handle() failed");
    if (curl_multi_cleanup(multi_) != CURLM_OK)
        TLV_LOG_ERROR("::curl_multi_cleanup() failed");
}

CurlTransferResult CurlMultiLoop::run() {
    const char* performFailure = "Failed to curl_multi_perform for the first time";
    for (;;) {
        boost::this_thread::interruption_point();
        if (canceller_.cancelled())
            return CurlTransferResult{true};
        int running = 0;
        curl::check(curl_multi_perform(multi_, &running), performFailure);
        if (running == 0)
            return finishedResult();
        performFailure = "Repeated call of curl_multi_perform failed";
        curl::check(curl_multi_poll(multi_, nullptr, 0, kLongestWaitMs, nullptr), "curl_multi_poll() failed");
    }
}

CurlTransferResult CurlMultiLoop::finishedResult() {
    CurlTransferResult result;
    int pending = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &pending)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
            result.finished = true;
            result.code = message->data.result;
        }
    }
    return result;
}

}  // namespace tlv::netio
