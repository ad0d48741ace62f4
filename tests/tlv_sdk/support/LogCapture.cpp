#include "tests/tlv_sdk/support/LogCapture.h"

#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/make_shared.hpp>

namespace tlv::test {

LogCapture::LogCapture() : stream_(boost::make_shared<std::ostringstream>()) {
    auto backend = boost::make_shared<boost::log::sinks::text_ostream_backend>();
    backend->add_stream(stream_);
    backend->auto_flush(true);
    sink_ = boost::make_shared<Sink>(backend);
    namespace expr = boost::log::expressions;
    sink_->set_formatter(expr::stream << expr::attr<logging::SeverityLevel>("Severity") << " " << expr::smessage);
    logging::stratel_lg::get();  // the engine's own set-up runs first
    boost::log::core::get()->add_sink(sink_);
}

LogCapture::~LogCapture() {
    boost::log::core::get()->remove_sink(sink_);
    sink_->flush();
}

int LogCapture::count(logging::SeverityLevel severity, const std::string& text) const {
    std::ostringstream prefix;
    prefix << severity << " " << text;
    std::istringstream lines(this->text());
    int found = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix.str(), 0) == 0) {
            ++found;
        }
    }
    return found;
}

bool LogCapture::contains(logging::SeverityLevel severity, const std::string& text) const {
    return count(severity, text) > 0;
}

std::string LogCapture::text() const {
    // Under the backend's lock: other threads may be writing records meanwhile.
    const auto lockedBackend = sink_->locked_backend();
    return stream_->str();
}

}  // namespace tlv::test
