#pragma once

#include "tlv_sdk/src/common/LogRateLimiter.h"

#include <boost/log/sources/global_logger_storage.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_logger.hpp>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>

namespace tlv::logging {

enum SeverityLevel : int { DEBUG = 0, NOTE = 1, WARN = 2, ERROR = 3 };

// "[DEBUG]", "[NOTE ]", "[WARN ]", "[ERROR]"; other values as a bare number.
std::ostream& operator<<(std::ostream& stream, SeverityLevel level);

using Logger = boost::log::sources::severity_logger_mt<SeverityLevel>;

// The process-wide logger. Its first use sets up the sinks: the file
// "<data dir>/log.<tag>.txt" (NOTE and above) and, when the environment variable
// TLV_LOG_TO_STDERR is set to a non-empty value, a copy of every record on stderr.
BOOST_LOG_GLOBAL_LOGGER(stratel_lg, Logger)

// The random tag naming this process's log file; empty until the logger is first used.
std::string getLogTag();

// Deletes the ".txt" files directly in `directory` last written more than `maxAge` ago.
void removeOldLogs(const std::filesystem::path& directory,
                   std::chrono::system_clock::duration maxAge = std::chrono::hours(24));

}  // namespace tlv::logging

// Every record ends with the emitting source location.
#define TLV_LOG(severity, message)                                        \
    BOOST_LOG_SEV(::tlv::logging::stratel_lg::get(), (severity))          \
        << message << " (" << __FILE__ << ":" << __LINE__ << ")"

#define TLV_LOG_DEBUG(message) TLV_LOG(::tlv::logging::DEBUG, message)
#define TLV_LOG_NOTE(message) TLV_LOG(::tlv::logging::NOTE, message)
#define TLV_LOG_WARN(message) TLV_LOG(::tlv::logging::WARN, message)
#define TLV_LOG_ERROR(message) TLV_LOG(::tlv::logging::ERROR, message)

// For records a remote peer can cause with every packet it sends: limited per call site, so
// that a flood of refused packets cannot fill the disk. A record that follows held-back ones
// comes after a line with their number.
#define TLV_LOG_LIMITED(severity, message)                                                                 \
    do {                                                                                                   \
        static ::tlv::logging::LogRateLimiter tlvSiteLimiter;                                              \
        const auto tlvAdmission = tlvSiteLimiter.admit(::tlv::logging::LogRateLimiter::Clock::now());       \
        if (tlvAdmission.suppressed > 0)                                                                   \
            TLV_LOG(severity, "Suppressed " << tlvAdmission.suppressed << " similar records");             \
        if (tlvAdmission.write)                                                                            \
            TLV_LOG(severity, message);                                                                    \
    } while (false)

#define TLV_LOG_NOTE_LIMITED(message) TLV_LOG_LIMITED(::tlv::logging::NOTE, message)
#define TLV_LOG_WARN_LIMITED(message) TLV_LOG_LIMITED(::tlv::logging::WARN, message)
#define TLV_LOG_ERROR_LIMITED(message) TLV_LOG_LIMITED(::tlv::logging::ERROR, message)
