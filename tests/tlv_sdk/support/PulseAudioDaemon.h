#pragma once

#include "tests/tlv_sdk/support/ChildProcess.h"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tlv::test {

// A PulseAudio daemon of one test alone, in a throw-away runtime directory, with the modules
// given ("module-null-sink sink_name=left", ...). From its start on, PULSE_SERVER of the test
// process names it, so the engine and the programs the test starts find it and no other.
// Client programs the test starts (pacat, pactl) inherit that too. The destructor stops it
// (also when the test failed) and removes the directory; PULSE_SERVER keeps its name, so that a
// sound context outliving it fails to reconnect rather than look for a server elsewhere.
class PulseAudioDaemon {
public:
    explicit PulseAudioDaemon(const std::vector<std::string>& modules);
    ~PulseAudioDaemon();
    PulseAudioDaemon(const PulseAudioDaemon&) = delete;
    PulseAudioDaemon& operator=(const PulseAudioDaemon&) = delete;

    // True once the daemon takes clients; false when it ended first (see exitReport()).
    bool waitUntilListening();
    // How the daemon ended, if it did, and its log, for a failing test's message.
    std::string exitReport();
    // What the daemon logged so far (at info level: every stream it made and freed).
    std::string log() const;
    void stop();
    // The daemon's process, to stall it as a busy sound server stalls (SIGSTOP, SIGCONT).
    pid_t pid() const { return daemon_->pid(); }
    // A path inside the daemon's private directory, for the test's own files.
    std::string path(const std::string& name) const;

private:
    std::string directory_;
    std::string socket_;
    std::unique_ptr<ChildProcess> daemon_;
};

// True once a recording into `path` (pacat's output) holds samples: from then on it hears all that
// plays. A recorder starts in no set time on a busy machine, so playout that is to be heard
// whole starts after this.
bool waitUntilRecording(const std::string& path);
// Raw signed 16-bit little-endian samples of a file.
std::vector<std::int16_t> readSamples(const std::string& path);
// Writes a 1 kHz sine of `seconds` at `rateHz`, raw 16-bit mono, at about half scale.
void writeTone(const std::string& path, int rateHz, int seconds);
// The largest magnitude among the samples from `first` on.
int peak(const std::vector<std::int16_t>& samples, std::size_t first = 0);

}  // namespace tlv::test
