#include "tlv_sdk/src/common/netio/HttpHelpers.h"

#include "tlv_sdk/src/common/netio/HttpHelpersImpl.h"

namespace tlv::netio {

std::unique_ptr<HttpHelpers> HttpHelpers::create() {
    return std::unique_ptr<HttpHelpers>(new HttpHelpers());
}

HttpHelpers::HttpHelpers() : impl_(std::make_unique<HttpHelpersImpl>()) {}

HttpHelpers::~HttpHelpers() = default;

void HttpHelpers::setProxy(const std::optional<ProxySettings>& settings) { impl_->setProxy(settings); }

void HttpHelpers::setCaBundlePath(const std::string& path) { impl_->setCaBundlePath(path); }

void HttpHelpers::setTimeouts(const NetworkTimeouts& timeouts) { impl_->setTimeouts(timeouts); }

void HttpHelpers::setMaxResponseBytes(std::size_t limit) { impl_->setMaxResponseBytes(limit); }

HttpResponse HttpHelpers::get(const std::string& url) { return impl_->get(url); }

void HttpHelpers::post(const std::string& url, const std::string& body, HttpCompletion completion) {
    impl_->post(url, body, std::move(completion));
}

}  // namespace tlv::netio
