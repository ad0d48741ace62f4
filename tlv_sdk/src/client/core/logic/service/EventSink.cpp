/*
 * Keeps recorded events in an append-only file and sets them aside while an upload is decided.
 * append writes through the open descriptor; rotate parks the file under the rotated name and
 * hands back its tail, after which uploading_ blocks another rotate until dropRotated deletes the
 * parked events or restoreRotated joins them with the newer ones. Code that renames or unlinks the
 * file closes the descriptor first and reopens it afterwards, because a descriptor follows its
 * file and not the path.
 */
#include "tlv_sdk/src/client/core/logic/service/EventSink.h"

#include "tlv_sdk/src/common/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

namespace tlv::logic {
namespace {

constexpr std::streamoff kReadLimit = 100000;

// A write may take only part of the data: after 100 of 300 bytes the next call starts at offset
// 100 and asks for 200. An interrupted call is repeated, while a result of zero counts as failure
// so that the loop cannot spin.
bool writeAll(int fd, const std::string& data) {
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t result = ::write(fd, data.data() + written, data.size() - written);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(result);
    }
    return true;
}

std::string readWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Appends the file at `from` to the file at `to` (created 0600 when missing).
bool appendFile(const std::string& from, const std::string& to) {
    const int fd = ::open(to.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool written = writeAll(fd, readWhole(from));
    // close stands on the left so that it runs even after a failed write; an error it reports
    // makes the append fail too.
    return ::close(fd) == 0 && written;
}

}  // namespace

std::string readEventsTail(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        TLV_LOG_WARN("Skipping file content read, file can not be opened");
        return {};
    }
    const std::streamoff size = file.tellg();
    const std::streamoff count = std::min(size, kReadLimit);
    std::string content(static_cast<std::size_t>(count), '\0');
    file.seekg(size - count);
    if (!file.read(content.data(), count)) {
        TLV_LOG_WARN("Failed to read specified amount of data from the events file");
        return {};
    }
    // For a file of 250000 bytes reading starts at 150000, usually inside a line, so the text up
    // to the first newline is cut. A tail without any newline becomes empty.
    if (count < size) {
        const std::string::size_type lineEnd = content.find('\n');
        content.erase(0, lineEnd == std::string::npos ? content.size() : lineEnd + 1);
    }
    return content;
}

std::shared_ptr<EventSink> EventSink::open(const std::string& path) {
    std::shared_ptr<EventSink> sink(new EventSink(path));
    if (!sink->openFile()) {
        return nullptr;
    }
    return sink;
}

EventSink::~EventSink() { closeFile(); }

// Needs fd_ closed beforehand, or the old descriptor is lost. Success also clears failed_, so
// appending resumes after a rotation even if an earlier write had failed.
bool EventSink::openFile() {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    failed_ = fd_ < 0;
    return !failed_;
}

void EventSink::closeFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
}

void EventSink::append(const std::string& line) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) {
        return;
    }
    failed_ = !writeAll(fd_, line);
}

std::string EventSink::readEvents() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return readEventsTail(path_);
}

EventSink::Rotation EventSink::rotate(std::string& events) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (uploading_) {
        return Rotation::Busy;
    }
    closeFile();
    // Events a crashed process left in the rotated file stay in front of the newer ones.
    const bool leftOver = ::access(rotatedPath().c_str(), F_OK) == 0;
    const bool moved = leftOver ? appendFile(path_, rotatedPath()) && ::unlink(path_.c_str()) == 0
                                : std::rename(path_.c_str(), rotatedPath().c_str()) == 0;
    // Reopened whether or not the move worked, so that recording goes on.
    openFile();
    if (!moved) {
        TLV_LOG_ERROR("Failed to rotate the events file " << path_);
        return Rotation::Failed;
    }
    events = readEventsTail(rotatedPath());
    // Only a non-empty result leads to an upload that later clears this flag; setting it for empty
    // events would leave the sink Busy.
    uploading_ = !events.empty();
    if (events.empty()) {
        ::unlink(rotatedPath().c_str());
    }
    return Rotation::Moved;
}

void EventSink::dropRotated() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ::unlink(rotatedPath().c_str());
    uploading_ = false;
}

void EventSink::restoreRotated() {
    const std::lock_guard<std::mutex> lock(mutex_);
    closeFile();
    // With A and B parked and C recorded since, the parked file becomes A, B, C and then replaces
    // the events file, which keeps the order of recording.
    if (!appendFile(path_, rotatedPath()) || std::rename(rotatedPath().c_str(), path_.c_str()) != 0) {
        TLV_LOG_ERROR("Failed to restore the events of " << rotatedPath());
    }
    openFile();
    uploading_ = false;
}

void EventSink::close() {
    const std::lock_guard<std::mutex> lock(mutex_);
    closeFile();
    // Threads may still hold this sink; the flag makes their later appends return before they use
    // the closed descriptor.
    failed_ = true;
}

}  // namespace tlv::logic
