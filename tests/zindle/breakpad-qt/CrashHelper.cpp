// Installs the crash handler with the given dump directory and reporter, starts a second thread
// that waits, then crashes the way it is told: crash_helper <dump dir> <reporter> segv|abort|write
#include "zindle/breakpad-qt/GlobalHandler.h"

#include <QCoreApplication>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// Never destroyed: the waiting thread still waits on them when the program exits.
std::mutex &g_mutex = *new std::mutex;
std::condition_variable &g_never = *new std::condition_variable;
bool g_waiting = false;

void waitForever()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    g_waiting = true;
    g_never.notify_all();
    g_never.wait(lock, [] { return false; });
}

__attribute__((noinline)) void crashBySegv()
{
    // A volatile pointer, so the compiler cannot see that it is null.
    volatile int *volatile nowhere = nullptr;
    *nowhere = 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    BreakpadQt::GlobalHandler *handler = BreakpadQt::GlobalHandler::instance();
    handler->setDumpPath(QString::fromLocal8Bit(argv[1]));
    handler->setReporter(QString::fromLocal8Bit(argv[2]));

    std::thread waiter(waitForever);
    waiter.detach();
    {
        std::unique_lock<std::mutex> lock(g_mutex);
        g_never.wait(lock, [] { return g_waiting; });
    }

    if (std::strcmp(argv[3], "segv") == 0)
        crashBySegv();
    else if (std::strcmp(argv[3], "abort") == 0)
        std::abort();
    else if (std::strcmp(argv[3], "write") == 0)
        return handler->writeMinidump() ? 0 : 1;
    return 3;
}
