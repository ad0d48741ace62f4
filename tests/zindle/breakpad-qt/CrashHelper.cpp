// Installs the crash handler with the given dump directory and reporter, starts named threads
// (one waiting, and two that block every signal: one waiting, one spinning), prints
// "thread <tid> <name>" for each thread of the process and "crashing <monotonic ns>", then
// crashes the way it is told: crash_helper <dump dir> <reporter> segv|abort|write
// With "write" it dumps without crashing and ends once the spinning thread runs on.
#include "zindle/breakpad-qt/GlobalHandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// Never destroyed: the waiting threads still wait on them when the program exits.
std::mutex &g_mutex = *new std::mutex;
std::condition_variable &g_never = *new std::condition_variable;
int g_ready = 0;
std::atomic<unsigned long> g_spins{0};

void announceReady()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_ready;
    g_never.notify_all();
}

void blockEverySignal()
{
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

void waitForever()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    ++g_ready;
    g_never.notify_all();
    g_never.wait(lock, [] { return false; });
}

void startThread(const char *name, void (*body)())
{
    std::thread thread(body);
    pthread_setname_np(thread.native_handle(), name);
    thread.detach();
}

void printThreads()
{
    const QStringList tids = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &tid : tids) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        if (comm.open(QIODevice::ReadOnly))
            std::printf("thread %s %s\n", qPrintable(tid), comm.readAll().trimmed().constData());
    }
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

    startThread("waiter", waitForever);
    startThread("blocked-waiter", [] {
        blockEverySignal();
        waitForever();
    });
    startThread("blocked-spinner", [] {
        blockEverySignal();
        announceReady();
        for (;;)
            g_spins.fetch_add(1, std::memory_order_relaxed);
    });
    {
        std::unique_lock<std::mutex> lock(g_mutex);
        g_never.wait(lock, [] { return g_ready == 3; });
    }

    printThreads();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("crashing %lld\n", static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec);
    std::fflush(stdout);

    if (std::strcmp(argv[3], "segv") == 0)
        crashBySegv();
    else if (std::strcmp(argv[3], "abort") == 0)
        std::abort();
    else if (std::strcmp(argv[3], "write") == 0) {
        if (!handler->writeMinidump())
            return 1;
        // The dump let go of the threads it stopped.
        const unsigned long spins = g_spins.load();
        while (g_spins.load() == spins)
            std::this_thread::yield();
        return 0;
    }
    return 3;
}
