#pragma once

#include <string>

// Checks and log forms of the URLs the service layer fetches from.
namespace tlv::logic {

// True for an absolute "https://" URL (scheme compared without case).
bool isHttpsUrl(const std::string& url);

// The URL as it may be logged: user name and password and the query string (which carries
// signatures and credentials) are replaced by "[redacted]".
std::string redactedUrl(const std::string& url);

}  // namespace tlv::logic
