#pragma once

#include <sys/types.h>

#include <signal.h>

namespace tlv::test {

// A sound server's process stopped (SIGSTOP) as a busy one stalls, and let go (SIGCONT) at the
// latest when this goes, so that a failing test can still stop the server.
class SoundServerStall {
public:
    explicit SoundServerStall(pid_t server) : server_(server), stopped_(kill(server_, SIGSTOP) == 0) {}
    ~SoundServerStall() { resume(); }
    SoundServerStall(const SoundServerStall&) = delete;
    SoundServerStall& operator=(const SoundServerStall&) = delete;

    bool stopped() const { return stopped_; }
    void resume() {
        if (stopped_) {
            kill(server_, SIGCONT);
            stopped_ = false;
        }
    }

private:
    const pid_t server_;
    bool stopped_;
};

}  // namespace tlv::test
