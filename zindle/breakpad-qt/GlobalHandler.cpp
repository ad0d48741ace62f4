/*
 * Connects the crash handler to the application: the single GlobalHandler installs it on first
 * use, and its setters turn Qt paths into the plain byte strings that the crash path needs. The Qt
 * work is done ahead of time, in normal running. After a dump, DumpCallback passes its path to the
 * reporter and starts it.
 */
#include "zindle/breakpad-qt/GlobalHandler.h"

#include "zindle/breakpad-qt/CrashHandler.h"
#include "zindle/breakpad-qt/ReporterLauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtDebug>

#include <unistd.h>

#include <cstring>

namespace BreakpadQt {

namespace {

// A relative path is taken from the program's own directory, not the working directory:
// \"crashes\" for a program in /opt/app becomes /opt/app/crashes. It needs the QCoreApplication to
// exist, as applicationDirPath does.
QString absoluteUnderApplication(const QString &path, const char *what)
{
    if (QDir::isAbsolutePath(path))
        return path;
    const QString absolute = QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') + path);
    qDebug("BreakpadQt: %s: %s -> %s", what, qPrintable(path), qPrintable(absolute));
    return absolute;
}

// Plain write(2): the logger is not safe to use in a crashing process.
void writeToStandardError(const char *first, const char *second = "")
{
    for (const char *text : {first, second, "\n"}) {
        const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
        (void)written;
    }
}

} // namespace

GlobalHandler *GlobalHandler::instance()
{
    static GlobalHandler handler;
    return &handler;
}

GlobalHandler::GlobalHandler() { CrashHandler::install(DumpCallback); }

GlobalHandler::~GlobalHandler() { CrashHandler::uninstall(); }

void GlobalHandler::setDumpPath(const QString &path)
{
    const QString directory = absoluteUnderApplication(path, "setDumpPath");
    QDir().mkpath(directory);
    if (!QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        qWarning("BreakpadQt: cannot make the dump directory %s owner-only", qPrintable(directory));
    // The encoded bytes live only until the end of this expression, which is enough because
    // setDumpDirectory copies them.
    if (!CrashHandler::setDumpDirectory(QFile::encodeName(directory).constData()))
        qWarning("BreakpadQt: dump directory path too long: %s", qPrintable(directory));
}

void GlobalHandler::setReporter(const QString &reporter)
{
    const QString program = absoluteUnderApplication(reporter, "setReporter");
    if (!ReporterLauncher::setProgram(QFile::encodeName(program).constData()))
        qWarning("BreakpadQt: reporter path too long: %s", qPrintable(program));
}

// Logging through Qt is possible here because the process is not crashing. The dump still goes
// through DumpCallback, so the reporter is launched for it as well.
bool GlobalHandler::writeMinidump()
{
    const bool written = CrashHandler::writeDumpNow();
    if (written)
        qDebug("BreakpadQt: writeMinidump() successed.");
    else
        qWarning("BreakpadQt: writeMinidump() failed.");
    return written;
}

// Also runs inside the signal handler, so Qt and the heap must stay out of it. The dump argument
// is set before the launch that uses it. The reporter is launched even when the dump failed, and
// the result repeats the dump's outcome, not the launch's.
bool DumpCallback(const char *dumpDirectory, const char *minidumpId, bool succeeded)
{
    const char *dumpPath = ReporterLauncher::setDumpArgument(dumpDirectory, minidumpId);
    writeToStandardError("here we are ", dumpPath);
    ReporterLauncher::launch();
    writeToStandardError("launched");
    return succeeded;
}

} // namespace BreakpadQt
