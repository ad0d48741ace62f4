// Catches fatal signals on an alternate stack, writes "<dump directory>/<uuid>.dmp" (owner-only)
// and hands directory, identifier and outcome to the dump callback, all with async-signal-safe
// calls; afterwards the signal takes its default course.
#pragma once

namespace BreakpadQt {

// Called after a dump was attempted; what it returns is the outcome it reports.
using DumpCallbackFunction = bool (*)(const char *dumpDirectory, const char *minidumpId, bool succeeded);

namespace CrashHandler {

constexpr int kDirectoryCapacity = 4096;

void install(DumpCallbackFunction callback);
void uninstall();

// False when the path does not fit. Not for the crash path.
bool setDumpDirectory(const char *directory);

// A dump of the running process now (no signal), then the callback; its outcome.
bool writeDumpNow();

} // namespace CrashHandler
} // namespace BreakpadQt
