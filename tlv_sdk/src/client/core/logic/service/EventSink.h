#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace tlv::logic {

// The events file of events tracking: one JSON line per event, appended at once. While an
// upload runs, the uploaded events wait in "<path>.old" until the answer decides whether
// they are dropped or put back. Every operation holds the sink's mutex.
class EventSink {
public:
    // Opens (or creates, 0600) the file for appending; null when it cannot be opened.
    static std::shared_ptr<EventSink> open(const std::string& path);
    ~EventSink();

    EventSink(const EventSink&) = delete;
    EventSink& operator=(const EventSink&) = delete;

    const std::string& path() const { return path_; }
    std::string rotatedPath() const { return path_ + ".old"; }

    // Skipped once a write has failed.
    void append(const std::string& line);
    // The whole lines among the file's last 100000 bytes.
    std::string readEvents();

    enum class Rotation { Moved, Busy, Failed };
    // Moves the events to the rotated file (after any left there) and starts a fresh file;
    // `events` gets the whole lines among the rotated file's last 100000 bytes, and an upload
    // of them is awaited unless they are empty. Busy, and nothing moved, while an earlier
    // upload is still undecided.
    Rotation rotate(std::string& events);
    // The upload succeeded: the rotated events go.
    void dropRotated();
    // The upload failed: the rotated events go back in front of those recorded since.
    void restoreRotated();

    void close();

private:
    explicit EventSink(std::string path) : path_(std::move(path)) {}
    bool openFile();
    void closeFile();

    std::mutex mutex_;
    const std::string path_;
    int fd_ = -1;
    bool failed_ = false;
    bool uploading_ = false;
};

// The whole lines among the last 100000 bytes of the file at `path`; logs and answers
// nothing when it cannot be read.
std::string readEventsTail(const std::string& path);

}  // namespace tlv::logic
