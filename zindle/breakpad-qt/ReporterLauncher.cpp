#include "zindle/breakpad-qt/ReporterLauncher.h"

#include "zindle/breakpad-qt/DumpPath.h"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char **environ;

namespace BreakpadQt::ReporterLauncher {

namespace {

char g_program[kProgramCapacity];
char g_argument[kArgumentCapacity];
char *g_argv[] = {g_program, g_argument, nullptr};

// fork() would run the process's fork handlers, which may take locks the crash left held.
pid_t rawFork() { return pid_t(::syscall(SYS_fork)); }

[[noreturn]] void becomeReporter()
{
    // The crashing thread's blocked signals would otherwise carry over into the reporter.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setsid();
    ::execve(g_program, g_argv, environ);
    ::_exit(127);
}

} // namespace

bool setProgram(const char *path)
{
    if (std::strlen(path) >= sizeof g_program)
        return false;
    std::strcpy(g_program, path);
    return true;
}

const char *program() { return g_program; }

const char *setDumpArgument(const char *directory, const char *id)
{
    return composeDumpPath(g_argument, sizeof g_argument, directory, id);
}

bool launch()
{
    if (!g_program[0])
        return false;
    const pid_t child = rawFork();
    if (child < 0)
        return false;
    if (child == 0) {
        if (rawFork() == 0)
            becomeReporter();
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

} // namespace BreakpadQt::ReporterLauncher
