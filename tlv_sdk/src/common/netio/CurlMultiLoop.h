#pragma once

#include <curl/curl.h>

#include <mutex>
#include <string>

namespace tlv::netio {

// Cancels the transfers of one owner from any thread. Once triggered it stays triggered:
// a running transfer ends at once and later ones end before they start.
class CurlCanceller {
public:
    void cancel();
    bool cancelled() const;

private:
    friend class CurlMultiLoop;
    void attach(CURLM* multi);
    void detach();

    mutable std::mutex mutex_;
    bool cancelled_ = false;
    CURLM* multi_ = nullptr;
};

struct CurlTransferResult {
    bool cancelled = false;
    bool finished = false;           // libcurl reported the transfer done
    CURLcode code = CURLE_COULDNT_CONNECT;  // libcurl's result when finished
};

// Runs one easy handle on a multi handle of its own, waiting in libcurl's poll so that the
// canceller can wake it. The easy handle is removed and the multi handle released on
// destruction, so that connections closed then still see what the owner decided meanwhile.
class CurlMultiLoop {
public:
    // purpose names the connection in the creation failure text ("HTTP", "proxy").
    CurlMultiLoop(CURL* easy, CurlCanceller& canceller, const std::string& purpose);
    ~CurlMultiLoop();

    CurlMultiLoop(const CurlMultiLoop&) = delete;
    CurlMultiLoop& operator=(const CurlMultiLoop&) = delete;

    // Also ends early, raising boost::thread_interrupted, when the running Boost thread is interrupted.
    CurlTransferResult run();

private:
    CurlTransferResult finishedResult();

    CURL* easy_;
    CurlCanceller& canceller_;
    CURLM* multi_ = nullptr;
    bool added_ = false;
};

}  // namespace tlv::netio
