#include "tests/support/ProcessGuard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace process_guard {
namespace {

constexpr int kMaxGroups = 1024;

// The write end of the guard's pipe: -1 before start() and when the guard could not start.
std::atomic<int> guardPipe{-1};

// The guard's whole life: only async-signal-safe calls, since it is forked from a process
// that may run many threads. Positive ids register a group, negative ones release it. The
// test process's end shows on its pidfd; end of file on the pipe alone does not tell it, as a
// child the test forked without exec holds the pipe too.
[[noreturn]] void runGuard(int commands, int testProcess, bool ended)
{
    static pid_t groups[kMaxGroups];
    pollfd watched[2] = {{commands, POLLIN, 0}, {testProcess, POLLIN, 0}};
    nfds_t count = testProcess >= 0 && !ended ? 2 : 1;
    for (;;) {
        // Once the test process ended, what it sent before is still read, without waiting.
        const int ready = ::poll(watched, count, ended ? 0 : -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        if (count == 2 && watched[1].revents != 0) {
            ended = true;
            count = 1;
        }
        if (watched[0].revents == 0)
            continue;
        std::int32_t command = 0;
        const ssize_t got = ::read(commands, &command, sizeof command);
        if (got == 0 || (got < 0 && errno != EINTR))
            break;
        if (got != sizeof command)
            continue;
        for (pid_t &slot : groups) {
            if (command > 0 ? slot == 0 : slot == -command) {
                slot = command > 0 ? command : 0;
                break;
            }
        }
    }
    for (const pid_t group : groups) {
        if (group > 0)
            ::kill(-group, SIGKILL);
    }
    ::_exit(0);
}

int startGuard()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    const pid_t testProcess = ::getpid();
    const pid_t guard = ::fork();
    if (guard == 0) {
        ::close(ends[1]);
        ::close_range(0, ends[0] - 1, 0);
        ::close_range(ends[0] + 1, ~0U, 0);
        // Out of the test's process group, so that a terminal's Ctrl-C leaves the guard to act.
        ::setpgid(0, 0);
        // Without a pidfd (an old kernel) the pipe's end is all there is to go by.
        const int watched = static_cast<int>(::syscall(SYS_pidfd_open, testProcess, 0));
        runGuard(ends[0], watched, ::getppid() != testProcess);
    }
    ::close(ends[0]);
    if (guard < 0) {
        ::close(ends[1]);
        return -1;
    }
    return ends[1];
}

void send(std::int32_t command)
{
    const int pipe = guardPipe.load();
    if (pipe >= 0)
        (void)::write(pipe, &command, sizeof command);
}

}  // namespace

void start()
{
    static std::once_flag started;
    std::call_once(started, []() { guardPipe = startGuard(); });
}

void guardThisProcessAsGroup()
{
    ::setpgid(0, 0);
    send(::getpid());
}

void guardGroup(pid_t group)
{
    start();
    if (group > 0)
        send(group);
}

void releaseGroup(pid_t group)
{
    if (group > 0 && ::kill(-group, 0) != 0 && errno == ESRCH)
        send(-group);
}

}  // namespace process_guard
