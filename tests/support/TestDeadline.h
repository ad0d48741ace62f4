// One deadline for all the waits of a test program. ctest's limit for a test (ZINDLE_TEST_LIMIT_S,
// which the build puts in each test's environment) runs from the start of its process; the
// deadline ends a quarter of that limit earlier, so a test whose peers stall fails with its own
// message and still tears down, instead of being killed before it has said anything. A program
// running several tests (a single-process suite, or a run by hand) shares it among them.
#pragma once

// The time left until the deadline, never below 0: the time-out of the program's next wait.
int testTimeLeftMs();
