#include "tlv_sdk/src/common/Log.h"

#include "tlv_sdk/src/common/Utils.h"

#include <boost/core/null_deleter.hpp>
#include <boost/log/attributes/clock.hpp>
#include <boost/log/attributes/current_thread_id.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/support/date_time.hpp>
#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>

namespace tlv::logging {

namespace {
namespace attrs = boost::log::attributes;
namespace expr = boost::log::expressions;
namespace sinks = boost::log::sinks;

BOOST_LOG_ATTRIBUTE_KEYWORD(severity, "Severity", SeverityLevel)
BOOST_LOG_ATTRIBUTE_KEYWORD(timestamp, "TimeStamp", boost::posix_time::ptime)
BOOST_LOG_ATTRIBUTE_KEYWORD(threadId, "ThreadID", attrs::current_thread_id::value_type)

using TextSink = sinks::synchronous_sink<sinks::text_ostream_backend>;

const char* const kStderrSwitch = "TLV_LOG_TO_STDERR";

std::mutex tagMutex;
std::string logTag;
boost::weak_ptr<TextSink> fileSinkRef;

void setLogTag(const std::string& tag) {
    std::lock_guard<std::mutex> lock(tagMutex);
    logTag = tag;
}

// Stand-in for a debugger's output: stderr, when asked for through the environment.
void addStderrSink() {
    const char* enabled = std::getenv(kStderrSwitch);
    if (enabled == nullptr || *enabled == '\0')
        return;
    auto backend = boost::make_shared<sinks::text_ostream_backend>();
    backend->add_stream(boost::shared_ptr<std::ostream>(&std::clog, boost::null_deleter()));
    backend->auto_flush(true);
    auto sink = boost::make_shared<TextSink>(backend);
    sink->set_formatter(expr::stream << "[" << threadId << "] - " << expr::smessage);
    boost::log::core::get()->add_sink(sink);
}

std::filesystem::path logFilePath(const std::string& tag) {
    const std::string dataDir = utils::getDataDir();
    if (dataDir.empty()) {
        std::cerr << "Could not get logging base dir" << std::endl;
        return {};
    }
    std::error_code error;
    std::filesystem::create_directories(dataDir, error);
    if (error) {
        std::cerr << "Failed to create directory for log files" << std::endl;
        return {};
    }
    return std::filesystem::path(dataDir) / ("log." + tag + ".txt");
}

// Log records may hold private details: the file is readable by its owner only.
boost::shared_ptr<std::ostream> openPrivateFile(const std::filesystem::path& path) {
    if (path.empty())
        return nullptr;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    ::close(fd);
    auto stream = boost::make_shared<std::ofstream>(path, std::ios::out | std::ios::trunc);
    if (!*stream)
        return nullptr;
    return stream;
}

void addFileSink() {
    if (fileSinkRef.lock())
        return;
    const std::string dataDir = utils::getDataDir();
    if (dataDir.empty())
        std::cerr << "Could not get logging base dir" << std::endl;
    else
        removeOldLogs(dataDir);

    const std::string tag = boost::uuids::to_string(boost::uuids::random_generator()());
    setLogTag(tag);

    auto backend = boost::make_shared<sinks::text_ostream_backend>();
    if (auto stream = openPrivateFile(logFilePath(tag)))
        backend->add_stream(stream);
    backend->auto_flush(true);
    auto sink = boost::make_shared<TextSink>(backend);
    sink->set_formatter(expr::stream << expr::format_date_time(timestamp, "%d.%m %H:%M:%S.%f") << "["
                                     << threadId << "] " << severity << " - " << expr::smessage);
    sink->set_filter(severity >= NOTE);
    boost::log::core::get()->add_sink(sink);
    fileSinkRef = sink;
}
}  // namespace

std::ostream& operator<<(std::ostream& stream, SeverityLevel level) {
    static const char* const names[] = {"DEBUG", "NOTE ", "WARN ", "ERROR"};
    const int value = static_cast<int>(level);
    if (value >= DEBUG && value <= ERROR)
        return stream << "[" << names[value] << "]";
    return stream << value;
}

BOOST_LOG_GLOBAL_LOGGER_INIT(stratel_lg, Logger) {
    auto core = boost::log::core::get();
    core->add_global_attribute("TimeStamp", attrs::utc_clock());
    core->add_global_attribute("ThreadID", attrs::current_thread_id());
    addStderrSink();
    addFileSink();
    return Logger();
}

std::string getLogTag() {
    std::lock_guard<std::mutex> lock(tagMutex);
    return logTag;
}

void removeOldLogs(const std::filesystem::path& directory, std::chrono::system_clock::duration maxAge) {
    namespace fs = std::filesystem;
    std::error_code error;
    const auto now = fs::file_time_type::clock::now();
    for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
        if (!entry.is_regular_file(error) || entry.path().extension() != ".txt")
            continue;
        const auto written = entry.last_write_time(error);
        if (!error && now - written > maxAge)
            fs::remove(entry.path(), error);
    }
}

}  // namespace tlv::logging
