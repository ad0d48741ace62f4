#pragma once

#include "tlv_sdk/src/common/netio/CurlCall.h"
#include "tlv_sdk/src/common/netio/CurlMultiLoop.h"
#include "tlv_sdk/src/common/netio/HttpHelpers.h"

#include <array>
#include <cstddef>
#include <thread>

namespace tlv::netio {

class HttpHelpersImpl {
public:
    HttpHelpersImpl();
    ~HttpHelpersImpl();

    void setProxy(const std::optional<ProxySettings>& settings);
    void setCaBundlePath(const std::string& path);
    void setTimeouts(const NetworkTimeouts& timeouts);
    void setMaxResponseBytes(std::size_t limit) { maxResponseBytes_ = limit; }
    HttpResponse get(const std::string& url);
    void post(const std::string& url, const std::string& body, HttpCompletion completion);

private:
    HttpResponse perform(const std::string& url);
    void runPost(const std::string& url);

    static std::size_t appendReceived(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t copyUpload(char* buffer, std::size_t size, std::size_t count, void* self);

    struct HeaderListFree {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };

    curl::EasyHandle easy_;
    std::unique_ptr<curl_slist, HeaderListFree> postHeaders_;
    CurlCanceller canceller_;
    std::string received_;
    std::size_t maxResponseBytes_ = std::size_t{1} << 20;
    std::array<char, CURL_ERROR_SIZE + 1> errorText_{};
    std::string upload_;
    std::size_t uploadPosition_ = 0;
    HttpCompletion completion_;
    std::thread worker_;
};

}  // namespace tlv::netio
