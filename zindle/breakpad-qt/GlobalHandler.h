// The process-wide crash handler: on a fatal signal a minidump is written to the dump directory
// and the crash reporter is started with its path. Set the directory and the reporter once at
// start-up; everything the crash path needs is prepared then.
#pragma once

#include <QString>

namespace BreakpadQt {

class GlobalHandler
{
public:
    static GlobalHandler *instance();

    // Relative paths are taken under the application directory. The directory is created
    // (with missing parents) and kept owner-only, as dumps hold process memory.
    void setDumpPath(const QString &path);
    void setReporter(const QString &reporter);
    // A dump of the running process now; the reporter is started for it as after a crash.
    bool writeMinidump();

    GlobalHandler(const GlobalHandler &) = delete;
    GlobalHandler &operator=(const GlobalHandler &) = delete;

private:
    GlobalHandler();
    ~GlobalHandler();
};

// After a dump was attempted: starts the reporter with "<directory>/<id>.dmp", written or not.
bool DumpCallback(const char *dumpDirectory, const char *minidumpId, bool succeeded);

} // namespace BreakpadQt
