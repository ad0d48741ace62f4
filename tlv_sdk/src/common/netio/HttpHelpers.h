#pragma once

#include "tlv_sdk/src/common/netio/NetworkTimeouts.h"
#include "tlv_sdk/src/common/netio/ProxySettings.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tlv::netio {

struct HttpResponse {
    std::string body;
    int code = 0;  // HTTP status; 0 when the transfer failed, was cancelled or gave no status
};

using HttpCompletion = std::function<void(const HttpResponse&)>;

class HttpHelpersImpl;

// The engine's plain HTTP(S) requests over libcurl, cancellable from another thread.
// One request at a time per object; destroying the object ends a running request with code 0.
class HttpHelpers {
public:
    // Raises tlv::StratelException (-1) when libcurl cannot be set up.
    static std::unique_ptr<HttpHelpers> create();
    ~HttpHelpers();

    void setProxy(const std::optional<ProxySettings>& settings);
    // Trusts the PEM authorities of the file besides the system's; empty: the system's alone.
    void setCaBundlePath(const std::string& path);
    void setTimeouts(const NetworkTimeouts& timeouts);
    // A response body longer than this ends its transfer, which then fails with code 0; the
    // server decides what it sends, so no body grows without a limit (1 MiB unless set).
    void setMaxResponseBytes(std::size_t limit);

    // Runs on the calling thread. libcurl set-up failures raise tlv::StratelException (-1).
    HttpResponse get(const std::string& url);

    // Sends the bytes as "application/octet-stream" from a worker thread and returns at once;
    // the completion runs on that thread. The next post waits for that thread to end, so it
    // must not come from the completion itself.
    void post(const std::string& url, const std::string& body, HttpCompletion completion);

private:
    HttpHelpers();

    std::unique_ptr<HttpHelpersImpl> impl_;
};

}  // namespace tlv::netio
