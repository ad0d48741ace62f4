// Registers of every thread of the process at one moment, taken with plain system calls and
// without the threads' help: a tracer process forked for the capture stops each other thread
// with ptrace (no signal is involved, so threads that block every signal are caught as well),
// copies its registers and holds it until release, so its stack stays as it was while the dump
// is written.
#pragma once

#include <sys/types.h>
#include <sys/ucontext.h>

namespace BreakpadQt {

struct ThreadState
{
    pid_t tid = 0;
    bool captured = false;
    char name[16] = {}; // as the kernel keeps it; empty when unknown
    gregset_t registers{};
    struct _libc_fpstate floatState{};
};

namespace ThreadSnapshot {

constexpr int kMaxThreads = 512;

// Copies the registers of a context into the state.
void fill(ThreadState &state, pid_t tid, const ucontext_t &context);

// Reads the name of the state's thread.
void readName(ThreadState &state);

// Fills states with the threads other than the caller and returns their number; those the
// tracer stopped are marked captured and stay stopped until release().
int captureOthers(ThreadState *states, int capacity);
void release();

} // namespace ThreadSnapshot
} // namespace BreakpadQt
