#include "zindle/breakpad-qt/ThreadSnapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace BreakpadQt::ThreadSnapshot {

namespace {

struct Slot
{
    std::atomic<pid_t> tid{0};
    std::atomic<bool> captured{false};
    ThreadState *state = nullptr;
};

Slot g_slots[kMaxThreads];
std::atomic<int> g_slotCount{0};
std::atomic<bool> g_holding{false};
int g_signal = 0;
struct sigaction g_previous;

pid_t currentTid() { return pid_t(::syscall(SYS_gettid)); }

void sleepOneMillisecond()
{
    const timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
}

int64_t monotonicMilliseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void onSnapshotSignal(int, siginfo_t *, void *context)
{
    const int savedErrno = errno;
    const pid_t self = currentTid();
    const int count = g_slotCount.load();
    for (int i = 0; i < count; ++i) {
        Slot &slot = g_slots[i];
        if (slot.tid.load() != self || slot.captured.load())
            continue;
        fill(*slot.state, self, *static_cast<const ucontext_t *>(context));
        slot.captured.store(true);
        while (g_holding.load())
            sleepOneMillisecond();
        break;
    }
    errno = savedErrno;
}

// Thread ids from /proc/self/task, the caller left out.
int listOtherThreads(pid_t self, ThreadState *states, int capacity)
{
    const int fd = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int count = 0;
    alignas(8) char buffer[4096];
    for (;;) {
        const long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (long offset = 0; offset < got;) {
            const auto *entry = reinterpret_cast<const struct dirent64 *>(buffer + offset);
            offset += entry->d_reclen;
            pid_t tid = 0;
            for (const char *c = entry->d_name; *c >= '0' && *c <= '9'; ++c)
                tid = tid * 10 + (*c - '0');
            if (tid > 0 && tid != self && count < capacity)
                states[count++].tid = tid;
        }
    }
    ::close(fd);
    return count;
}

} // namespace

void install()
{
    g_signal = SIGRTMIN + 5;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = onSnapshotSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(g_signal, &action, &g_previous);
}

void uninstall()
{
    if (g_signal)
        ::sigaction(g_signal, &g_previous, nullptr);
}

void fill(ThreadState &state, pid_t tid, const ucontext_t &context)
{
    state.tid = tid;
    state.captured = true;
    std::memcpy(state.registers, context.uc_mcontext.gregs, sizeof state.registers);
    if (context.uc_mcontext.fpregs)
        std::memcpy(&state.floatState, context.uc_mcontext.fpregs, sizeof state.floatState);
}

int captureOthers(ThreadState *states, int capacity)
{
    const pid_t self = currentTid();
    const int listed = listOtherThreads(self, states, capacity < kMaxThreads ? capacity : kMaxThreads);
    g_holding.store(true);
    g_slotCount.store(0);
    for (int i = 0; i < listed; ++i) {
        g_slots[i].captured.store(false);
        g_slots[i].state = &states[i];
        g_slots[i].tid.store(states[i].tid);
    }
    g_slotCount.store(listed);
    const pid_t process = ::getpid();
    for (int i = 0; i < listed; ++i)
        ::syscall(SYS_tgkill, process, states[i].tid, g_signal);

    // Threads that block the signal or are gone never answer; they are left out.
    const int64_t deadline = monotonicMilliseconds() + 1000;
    for (;;) {
        int answered = 0;
        for (int i = 0; i < listed; ++i)
            answered += g_slots[i].captured.load() ? 1 : 0;
        if (answered == listed || monotonicMilliseconds() >= deadline)
            break;
        sleepOneMillisecond();
    }
    for (int i = 0; i < listed; ++i) {
        g_slots[i].tid.store(0); // a late answer no longer matches
        states[i].captured = g_slots[i].captured.load();
    }
    return listed;
}

void release()
{
    g_slotCount.store(0);
    g_holding.store(false);
}

} // namespace BreakpadQt::ThreadSnapshot
