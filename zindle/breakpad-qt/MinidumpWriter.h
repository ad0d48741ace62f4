// Writes a minidump of the running process with plain system calls and fixed storage only, so
// it can run inside a crash signal handler: the thread list with registers and stack memory,
// the threads' names, the exception (signal) when there is one, the module list, the system
// information and the raw memory map.
#pragma once

#include "zindle/breakpad-qt/ThreadSnapshot.h"

#include <cstdint>

namespace BreakpadQt {

struct CrashSignal
{
    int number = 0;
    int code = 0;
    uint64_t address = 0;
};

// The calling thread's state comes from the caller (the signal's context, or its own); the
// other threads are captured here and released before returning. crash may be null.
bool writeMinidump(int fd, const ThreadState &caller, const CrashSignal *crash);

} // namespace BreakpadQt
