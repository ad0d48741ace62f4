#pragma once

#include <string>

namespace tlv::netio {

// Logs, oldest first, every error in OpenSSL's error queue of this thread as
// context + ": " + the error text, and empties the queue.
void logOpenSslErrors(const std::string& context);

}  // namespace tlv::netio
