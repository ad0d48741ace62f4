// Starts the crash reporter detached, with one argument, using only async-signal-safe calls:
// the program path and the argument storage exist before any crash.
#pragma once

namespace BreakpadQt::ReporterLauncher {

constexpr int kProgramCapacity = 1024;
constexpr int kArgumentCapacity = 7168;

// False when the path does not fit. Not for the crash path.
bool setProgram(const char *path);
const char *program();

// The single argument becomes directory + "/" + id + ".dmp" (cut at the capacity).
const char *setDumpArgument(const char *directory, const char *id);

// Double fork, so the reporter outlives the dying process and leaves no zombie; the caller
// waits only for the intermediate child. False when nothing could be started.
bool launch();

} // namespace BreakpadQt::ReporterLauncher
