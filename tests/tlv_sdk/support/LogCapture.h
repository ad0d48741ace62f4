#pragma once

#include "tlv_sdk/src/common/Log.h"

#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>

#include <boost/shared_ptr.hpp>

#include <sstream>
#include <string>

namespace tlv::test {

// Collects the engine log records emitted while it lives, as "[WARN ] text (file:line)".
class LogCapture {
public:
    LogCapture();
    ~LogCapture();

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // True when a record of that severity starts with `text`.
    bool contains(logging::SeverityLevel severity, const std::string& text) const;
    // Number of records of that severity that start with `text`.
    int count(logging::SeverityLevel severity, const std::string& text) const;
    std::string text() const;

private:
    using Sink = boost::log::sinks::synchronous_sink<boost::log::sinks::text_ostream_backend>;

    // Owned by the sink's backend too: a record another thread pushes while the capture
    // ends still has somewhere to go.
    boost::shared_ptr<std::ostringstream> stream_;
    boost::shared_ptr<Sink> sink_;
};

}  // namespace tlv::test
