/*
 * Installs handlers for fatal signals and writes a minidump from them, or on request without a
 * signal. Both ways capture the thread's registers, create a uniquely named file through writeDump
 * and pass the outcome to the callback through report. The state lives in static storage, prepared
 * by install and setDumpDirectory, because a crashing process cannot rely on its heap. After a
 * crash dump the default action is restored and the signal sent again, so the process still ends
 * by it.
 */
#include "zindle/breakpad-qt/CrashHandler.h"

#include "zindle/breakpad-qt/DumpPath.h"
#include "zindle/breakpad-qt/MinidumpWriter.h"
#include "zindle/breakpad-qt/ThreadSnapshot.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace BreakpadQt::CrashHandler {

namespace {

const int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr size_t kAlternateStackSize = 256 * 1024;
constexpr int kIdLength = 36;

struct sigaction g_previous[kSignalCount];
bool g_installed = false;
DumpCallbackFunction g_callback = nullptr;
char g_directory[kDirectoryCapacity];
// Room for the longest directory, 4095 characters, plus a slash, the 36-character id, \".dmp\" and
// the terminator: 4137 bytes of the 4140 here.
char g_dumpPath[kDirectoryCapacity + kIdLength + 8];
char g_id[kIdLength + 1];
char g_alternateStack[kAlternateStackSize];
// Thread that handles the crash, 0 while there is none. It is not reset, as the process ends
// afterwards.
std::atomic<pid_t> g_handlingThread{0};

pid_t currentTid() { return pid_t(::syscall(SYS_gettid)); }

// A random (version 4) UUID in its 36-character text form.
void makeId()
{
    unsigned char bytes[16] = {};
    ssize_t got = 0;
    while (got < ssize_t(sizeof bytes)) {
        // GRND_NONBLOCK keeps a crashing process from waiting for entropy. If the call fails, the
        // loop ends and the remaining bytes stay zero.
        const ssize_t more = ::getrandom(bytes + got, sizeof bytes - size_t(got), GRND_NONBLOCK);
        if (more <= 0)
            break;
        got += more;
    }
    // Sets the version and variant bits and keeps the others: 0xAB in byte 6 becomes 0x4B, and
    // 0xFF in byte 8 becomes 0xBF.
    bytes[6] = (bytes[6] & 0x0f) | 0x40;
    bytes[8] = (bytes[8] & 0x3f) | 0x80;
    static const char digits[] = "0123456789abcdef";
    int at = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            g_id[at++] = '-';
        g_id[at++] = digits[bytes[i] >> 4];
        g_id[at++] = digits[bytes[i] & 0xf];
    }
    g_id[at] = '\0';
}

bool writeDump(const ThreadState &caller, const CrashSignal *crash)
{
    makeId();
    composeDumpPath(g_dumpPath, sizeof g_dumpPath, g_directory, g_id);

    // O_EXCL refuses a file that already exists, and O_NOFOLLOW a symbolic link at that name.
    const int fd = ::open(g_dumpPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const bool written = writeMinidump(fd, caller, crash);
    // close stands first so that the descriptor is released even when writing failed; an error
    // reported by close also counts as failure.
    return ::close(fd) == 0 && written;
}

bool report(bool written) { return g_callback ? g_callback(g_directory, g_id, written) : written; }

// Sets the default actions, not those in g_previous, so handlers from before install do not run
// after a crash.
void restoreDefaults()
{
    for (int i = 0; i < kSignalCount; ++i)
        ::signal(kSignals[i], SIG_DFL);
}

void onCrashSignal(int number, siginfo_t *info, void *context)
{
    const pid_t self = currentTid();
    pid_t expected = 0;
    // No thread has id 0, so 0 can mean free. When the exchange fails, expected receives the id of
    // the thread already in charge, which separates the two cases below.
    if (!g_handlingThread.compare_exchange_strong(expected, self)) {
        // Another thread is already writing the dump and will end the process; a crash inside
        // our own handling gives up and lets the signal kill the process.
        if (expected == self) {
            restoreDefaults();
            return;
        }
        for (;;)
            ::pause();
    }

    ThreadState caller;
    ThreadSnapshot::fill(caller, self, *static_cast<const ucontext_t *>(context));
    const CrashSignal crash{number, info->si_code, uint64_t(reinterpret_cast<uintptr_t>(info->si_addr))};
    report(writeDump(caller, &crash));

    // Delivered again once the handler returns (it is blocked while we run), now fatal.
    restoreDefaults();
    ::syscall(SYS_tgkill, ::getpid(), self, number);
}

} // namespace

// A second call changes nothing, not even the callback. Callback and alternate stack are set
// before the handlers, since a signal may arrive as soon as the first one is registered.
void install(DumpCallbackFunction callback)
{
    if (g_installed)
        return;
    g_callback = callback;
    stack_t alternate{};
    alternate.ss_sp = g_alternateStack;
    alternate.ss_size = sizeof g_alternateStack;
    ::sigaltstack(&alternate, nullptr);

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = onCrashSignal;
    // SA_ONSTACK lets the handler run after a stack overflow, on threads that have an alternate
    // stack registered.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        sigaddset(&action.sa_mask, signal);
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    g_installed = true;
}

void uninstall()
{
    if (!g_installed)
        return;
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    g_installed = false;
}

bool setDumpDirectory(const char *directory)
{
    // The terminator needs a place too, so 4095 characters fit and 4096 do not. A refused path
    // leaves the previous directory in force.
    if (std::strlen(directory) >= sizeof g_directory)
        return false;
    std::strcpy(g_directory, directory);
    return true;
}

bool writeDumpNow()
{
    ucontext_t context;
    ::getcontext(&context);
    ThreadState caller;
    ThreadSnapshot::fill(caller, currentTid(), context);
    // The null crash tells writeMinidump that no signal is behind this dump.
    return report(writeDump(caller, nullptr));
}

} // namespace BreakpadQt::CrashHandler
