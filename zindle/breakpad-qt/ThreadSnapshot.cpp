#include "zindle/breakpad-qt/ThreadSnapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace BreakpadQt::ThreadSnapshot {

namespace {

// A thread that cannot be stopped (one in uninterruptible sleep) must not keep the dump from
// being written: past this the dump goes without the other threads.
constexpr int kCaptureTimeoutMs = 5000;

// The tracer of the capture under way, the parent's end of the pair of sockets it listens
// on, and the states it fills in memory shared with it.
struct Capture
{
    pid_t tracer = 0;
    int channel = -1;
    ThreadState *shared = nullptr;
    size_t bytes = 0;
};

Capture g_capture;

pid_t currentTid() { return pid_t(::syscall(SYS_gettid)); }

int64_t monotonicMilliseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The two processes exchange single bytes: "trace now" (the parent allows it), then "captured";
// the parent's end closing means "let the threads go".
bool sendByte(int fd)
{
    const char byte = 1;
    for (;;) {
        const ssize_t sent = ::write(fd, &byte, 1);
        if (sent < 0 && errno == EINTR)
            continue;
        return sent == 1;
    }
}

// False at the other end's close, on an error, or when timeoutMs (-1: none) passed.
bool receiveByte(int fd, int timeoutMs)
{
    const int64_t deadline = monotonicMilliseconds() + timeoutMs;
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        const int64_t left = deadline - monotonicMilliseconds();
        const int ready = ::poll(&readable, 1, timeoutMs < 0 ? -1 : int(left > 0 ? left : 0));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char byte = 0;
        const ssize_t got = ::read(fd, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        return got == 1;
    }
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
            if (tid > 0 && tid != self && count < capacity) {
                states[count] = ThreadState{};
                states[count++].tid = tid;
            }
        }
    }
    ::close(fd);
    return count;
}

void copyRegisters(ThreadState &state, const user_regs_struct &r)
{
    greg_t *g = state.registers;
    g[REG_R8] = greg_t(r.r8);
    g[REG_R9] = greg_t(r.r9);
    g[REG_R10] = greg_t(r.r10);
    g[REG_R11] = greg_t(r.r11);
    g[REG_R12] = greg_t(r.r12);
    g[REG_R13] = greg_t(r.r13);
    g[REG_R14] = greg_t(r.r14);
    g[REG_R15] = greg_t(r.r15);
    g[REG_RDI] = greg_t(r.rdi);
    g[REG_RSI] = greg_t(r.rsi);
    g[REG_RBP] = greg_t(r.rbp);
    g[REG_RBX] = greg_t(r.rbx);
    g[REG_RDX] = greg_t(r.rdx);
    g[REG_RAX] = greg_t(r.rax);
    g[REG_RCX] = greg_t(r.rcx);
    g[REG_RSP] = greg_t(r.rsp);
    g[REG_RIP] = greg_t(r.rip);
    g[REG_EFL] = greg_t(r.eflags);
    g[REG_CSGSFS] = greg_t((r.cs & 0xffff) | (r.gs & 0xffff) << 16 | (r.fs & 0xffff) << 32);
}

// Waits for a seized thread's stop and copies its registers. A thread that stopped for a signal
// instead keeps that signal in pendingSignal, to get it back when let go.
void captureStopped(ThreadState &state, int &pendingSignal)
{
    int status = 0;
    while (::waitpid(state.tid, &status, __WALL) < 0) {
        if (errno != EINTR)
            return;
    }
    if (!WIFSTOPPED(status))
        return; // it ended meanwhile
    if (status >> 16 != PTRACE_EVENT_STOP)
        pendingSignal = WSTOPSIG(status);
    user_regs_struct registers{};
    if (::ptrace(PTRACE_GETREGS, state.tid, nullptr, &registers) != 0)
        return;
    static_assert(sizeof(user_fpregs_struct) == sizeof state.floatState);
    if (::ptrace(PTRACE_GETFPREGS, state.tid, nullptr, &state.floatState) != 0)
        return;
    copyRegisters(state, registers);
    state.captured = true;
}

// The tracer's whole life, in a copy of the crashing process: system calls only.
[[noreturn]] void runTracer(int channel, ThreadState *states, int count)
{
    bool seized[kMaxThreads] = {};
    int pendingSignals[kMaxThreads] = {};
    if (receiveByte(channel, -1)) {
        // Interrupting every thread before waiting for any lets them all stop at once.
        for (int i = 0; i < count; ++i)
            seized[i] = ::ptrace(PTRACE_SEIZE, states[i].tid, nullptr, nullptr) == 0;
        for (int i = 0; i < count; ++i) {
            if (seized[i] && ::ptrace(PTRACE_INTERRUPT, states[i].tid, nullptr, nullptr) == 0)
                captureStopped(states[i], pendingSignals[i]);
        }
        sendByte(channel);
        receiveByte(channel, -1);
    }
    for (int i = 0; i < count; ++i) {
        if (seized[i])
            ::ptrace(PTRACE_DETACH, states[i].tid, nullptr, reinterpret_cast<void *>(intptr_t(pendingSignals[i])));
    }
    ::_exit(0);
}

bool startTracer(const ThreadState *states, int count)
{
    const size_t bytes = sizeof(ThreadState) * size_t(count);
    void *shared = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        return false;
    std::memcpy(shared, states, bytes);
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        ::munmap(shared, bytes);
        return false;
    }
    // A copy of the process like fork() but without its handlers, which may take locks the
    // crash left held, and with no signal at its end for the process's own child handling.
    const pid_t tracer = pid_t(::syscall(SYS_clone, 0L, nullptr, nullptr, nullptr, 0L));
    if (tracer == 0) {
        ::close(ends[0]);
        runTracer(ends[1], static_cast<ThreadState *>(shared), count);
    }
    ::close(ends[1]);
    if (tracer < 0) {
        ::close(ends[0]);
        ::munmap(shared, bytes);
        return false;
    }
    // Where the kernel lets a process trace only its descendants, the parent names its tracer.
    ::prctl(PR_SET_PTRACER, tracer, 0, 0, 0);
    g_capture = {tracer, ends[0], static_cast<ThreadState *>(shared), bytes};
    return true;
}

void appendNumber(char *&at, unsigned value)
{
    char digits[10];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    while (count)
        *at++ = digits[--count];
}

} // namespace

void fill(ThreadState &state, pid_t tid, const ucontext_t &context)
{
    state.tid = tid;
    state.captured = true;
    std::memcpy(state.registers, context.uc_mcontext.gregs, sizeof state.registers);
    if (context.uc_mcontext.fpregs)
        std::memcpy(&state.floatState, context.uc_mcontext.fpregs, sizeof state.floatState);
}

void readName(ThreadState &state)
{
    char path[48] = "/proc/self/task/";
    char *at = path + std::strlen(path);
    appendNumber(at, unsigned(state.tid));
    std::memcpy(at, "/comm", sizeof "/comm");
    std::memset(state.name, 0, sizeof state.name);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ssize_t got;
    do
        got = ::read(fd, state.name, sizeof state.name - 1);
    while (got < 0 && errno == EINTR);
    ::close(fd);
    for (ssize_t i = 0; i < got; ++i) {
        if (state.name[i] == '\n')
            state.name[i] = '\0';
    }
}

int captureOthers(ThreadState *states, int capacity)
{
    const int listed = listOtherThreads(currentTid(), states, capacity < kMaxThreads ? capacity : kMaxThreads);
    if (listed == 0 || !startTracer(states, listed))
        return listed;
    if (sendByte(g_capture.channel) && receiveByte(g_capture.channel, kCaptureTimeoutMs))
        std::memcpy(states, g_capture.shared, g_capture.bytes);
    else
        ::kill(g_capture.tracer, SIGKILL); // its end lets the threads go
    return listed;
}

void release()
{
    if (g_capture.tracer <= 0)
        return;
    ::close(g_capture.channel);
    int status = 0;
    while (::waitpid(g_capture.tracer, &status, __WALL) < 0 && errno == EINTR) {
    }
    ::prctl(PR_SET_PTRACER, 0, 0, 0, 0);
    ::munmap(g_capture.shared, g_capture.bytes);
    g_capture = Capture{};
}

} // namespace BreakpadQt::ThreadSnapshot
