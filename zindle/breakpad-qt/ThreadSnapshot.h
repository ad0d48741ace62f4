// Registers of every thread of the process at one moment, taken with plain system calls: each
// other thread is sent a signal whose handler copies its interrupted context and then holds the
// thread until release, so its stack stays as it was while the dump is written.
#pragma once

#include <sys/types.h>
#include <sys/ucontext.h>

namespace BreakpadQt {

struct ThreadState
{
    pid_t tid = 0;
    bool captured = false;
    gregset_t registers{};
    struct _libc_fpstate floatState{};
};

namespace ThreadSnapshot {

constexpr int kMaxThreads = 512;

// Installs the handler of the snapshot signal; once, before any capture.
void install();
void uninstall();

// Copies the registers of a context into the state.
void fill(ThreadState &state, pid_t tid, const ucontext_t &context);

// Fills states with the threads other than the caller and returns their number; those that
// answered within a second are marked captured and stay held until release().
int captureOthers(ThreadState *states, int capacity);
void release();

} // namespace ThreadSnapshot
} // namespace BreakpadQt
