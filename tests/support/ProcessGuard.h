#pragma once

#include <sys/types.h>

// Servers a test starts must not outlive it, even when the test process is killed outright.
// A guard, a child forked once per test process, waits for the test process to end (its
// pidfd) and then kills every process group still registered with it. Each server runs in a process group of its own, so whatever it starts in turn (a
// script's background job, a daemon's workers) goes with it.
namespace process_guard {

// Starts the guard if it runs not yet; call before forking a server.
void start();
// In a forked child before exec: makes the child a process group of its own and registers
// it. Async-signal-safe; does nothing when start() was not called or failed.
void guardThisProcessAsGroup();
// Registers a group from the parent (a child spawned in a group of its own).
void guardGroup(pid_t group);
// Forgets the group if none of its processes is left (it was stopped normally), so that a
// later group with the same id is safe; a group with processes left stays guarded.
void releaseGroup(pid_t group);

}  // namespace process_guard
