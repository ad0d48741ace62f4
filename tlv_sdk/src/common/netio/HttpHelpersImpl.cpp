#include "tlv_sdk/src/common/netio/HttpHelpersImpl.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/ThreadName.h"

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <cstring>

namespace tlv::netio {

HttpHelpersImpl::HttpHelpersImpl() : easy_(curl::createEasyHandle("Error creating curl instance")) {
    curl::setOption(easy_.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    curl::setOption(easy_.get(), CURLOPT_WRITEFUNCTION, &HttpHelpersImpl::appendReceived);
    curl::setOption(easy_.get(), CURLOPT_WRITEDATA, this);
    curl::applyTimeouts(easy_.get(), NetworkTimeouts{});
}

HttpHelpersImpl::~HttpHelpersImpl() {
    canceller_.cancel();
    if (worker_.joinable())
        worker_.join();
}

void HttpHelpersImpl::setProxy(const std::optional<ProxySettings>& settings) {
    if (!settings)
        return;
    CURL* easy = easy_.get();
    curl::setOption(easy, CURLOPT_PROXY, settings->host.c_str());
    curl::setOption(easy, CURLOPT_PROXYPORT, static_cast<long>(settings->port));
    curl::setOption(easy, CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_ANY));
    // Separate options, so that a ":" inside the user name stays part of it.
    if (settings->hasCredentials()) {
        curl::setOption(easy, CURLOPT_PROXYUSERNAME, settings->username.c_str());
        curl::setOption(easy, CURLOPT_PROXYPASSWORD, settings->password.c_str());
    }
    if (settings->type == "socks")
        curl::setOption(easy, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS5));
    else if (settings->type == "https")
        curl::setOption(easy, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    else
        TLV_LOG_ERROR("Proxy type " << settings->type << " is not supported");
}

void HttpHelpersImpl::setCaBundlePath(const std::string& path) {
    TLV_LOG_NOTE("Setting CA bundle path to " << path);
    if (path.empty())
        return;
    // CURLOPT_CAINFO would replace the system's authorities: hand libcurl both instead.
    const std::string authorities = curl::combinedAuthorities(curl::systemCaBundlePath(), path);
    curl_blob blob{const_cast<char*>(authorities.data()), authorities.size(), CURL_BLOB_COPY};
    curl::setOption(easy_.get(), CURLOPT_CAINFO_BLOB, &blob);
}

void HttpHelpersImpl::setTimeouts(const NetworkTimeouts& timeouts) {
    curl::applyTimeouts(easy_.get(), timeouts);
}

HttpResponse HttpHelpersImpl::get(const std::string& url) {
    // Undo what an earlier POST on this object set.
    curl::setOption(easy_.get(), CURLOPT_HTTPGET, 1L);
    curl::setOption(easy_.get(), CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    return perform(url);
}

void HttpHelpersImpl::post(const std::string& url, const std::string& body, HttpCompletion completion) {
    if (worker_.joinable())
        worker_.join();  // the previous request has ended; its thread is done

    upload_ = body;
    uploadPosition_ = 0;
    if (!postHeaders_)
        postHeaders_.reset(curl_slist_append(nullptr, "Content-Type: application/octet-stream"));

    CURL* easy = easy_.get();
    curl::setOption(easy, CURLOPT_POST, 1L);
    curl::setOption(easy, CURLOPT_READFUNCTION, &HttpHelpersImpl::copyUpload);
    curl::setOption(easy, CURLOPT_READDATA, this);
    curl::setOption(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(upload_.size()));
    curl::setOption(easy, CURLOPT_HTTPHEADER, postHeaders_.get());
    completion_ = std::move(completion);

    worker_ = std::thread(&HttpHelpersImpl::runPost, this, url);
}

void HttpHelpersImpl::runPost(const std::string& url) {
    utils::nameCurrentThread("http post");
    HttpResponse response;
    try {
        response = perform(url);
    } catch (const std::exception& error) {
        TLV_LOG_WARN("Failed to perform libcurl async request: " << error.what());
        response = HttpResponse{};
    }
    if (completion_)
        completion_(response);
}

HttpResponse HttpHelpersImpl::perform(const std::string& url) {
    CURL* easy = easy_.get();
    received_.clear();
    errorText_.fill('\0');
    curl::setOption(easy, CURLOPT_URL, url.c_str());
    curl::setOption(easy, CURLOPT_ERRORBUFFER, errorText_.data());

    HttpResponse response;
    CurlMultiLoop loop(easy, canceller_, "HTTP");
    const CurlTransferResult result = loop.run();
    if (result.cancelled)
        return response;

    if (result.finished && result.code == CURLE_OK) {
        long status = 0;
        curl::check(curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status),
                    "Failed to get status code from curl_easy_getinfo()");
        response.code = static_cast<int>(status);
    } else if (result.finished) {
        TLV_LOG_WARN("curl returned error code " << result.code);
        if (errorText_[0] != '\0')
            TLV_LOG_WARN("curl error string: " << errorText_.data());
    }
    response.body = std::move(received_);
    return response;
}

std::size_t HttpHelpersImpl::appendReceived(char* data, std::size_t size, std::size_t count, void* self) {
    // Interrupting the thread that runs the request also ends the transfer.
    if (boost::this_thread::interruption_requested())
        return 0;
    auto& impl = *static_cast<HttpHelpersImpl*>(self);
    if (size * count > impl.maxResponseBytes_ - impl.received_.size()) {
        TLV_LOG_WARN("HTTP response body longer than " << impl.maxResponseBytes_ << " bytes: transfer ended");
        return 0;
    }
    impl.received_.append(data, size * count);
    return size * count;
}

std::size_t HttpHelpersImpl::copyUpload(char* buffer, std::size_t size, std::size_t count, void* self) {
    auto& impl = *static_cast<HttpHelpersImpl*>(self);
    const std::size_t length = std::min(size * count, impl.upload_.size() - impl.uploadPosition_);
    std::memcpy(buffer, impl.upload_.data() + impl.uploadPosition_, length);
    impl.uploadPosition_ += length;
    return length;
}

}  // namespace tlv::netio
