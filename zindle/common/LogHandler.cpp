#include "zindle/common/LogHandler.h"

#include "zindle/common/Utils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRecursiveMutex>
#include <QStandardPaths>
#include <QTextStream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

const qint64 loadTime = QDateTime::currentMSecsSinceEpoch();

// Lines come from every thread that logs; one lock keeps them whole and the stream unshared.
// Recursive, so a warning raised while a line is written cannot deadlock the thread.
QRecursiveMutex &logLock()
{
    static QRecursiveMutex *lock = new QRecursiveMutex; // never destroyed: threads may log during exit
    return *lock;
}

// Log files may hold message text: created (or reset, when one was left there) owner-only.
// Null when the file cannot be opened for writing.
std::unique_ptr<QFile> openOwnerOnly(const QString &fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    ::fchmod(fd, 0600);
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

void openLogFile(LogOptions &options)
{
    auto file = openOwnerOnly(LogHandler::logFilePath());
    if (!file)
        return;
    options.stream = std::make_unique<QTextStream>(file.get());
    options.file = std::move(file);
}

void writeLine(LogOptions &options, const QString &line)
{
    switch (options.destination) {
    case LogOptions::LogFile:
        if (!options.stream)
            openLogFile(options);
        if (options.stream) {
            *options.stream << line;
            options.stream->flush();
        }
        break;
    case LogOptions::StandardOutput:
        QTextStream(stdout) << line;
        break;
    case LogOptions::AboutBuffer:
        Utils::logBuffer().append(line);
        break;
    default:
        break;
    }
}

} // namespace

qint64 LogHandler::appStartTime() { return loadTime; }

QString LogHandler::formatLine(QtMsgType type, const QMessageLogContext &context, const QString &message,
                               qint64 elapsedMs)
{
    switch (type) {
    case QtDebugMsg: {
        const QString stamp = QLatin1Char('[') + QString::number(elapsedMs, 16) + QLatin1Char(']');
        if (context.category && std::strcmp(context.category, "x") == 0)
            return stamp + QLatin1Char(' ') + message;
        return stamp + QLatin1Char('[') + QString::fromUtf8(context.function) + QLatin1Char(']') + message;
    }
    case QtWarningMsg:
        return QStringLiteral("Warning: ") + message;
    case QtCriticalMsg:
        return QStringLiteral("Critical: ") + message;
    case QtFatalMsg:
        return QStringLiteral("Fatal error: ") + message;
    default:
        return QStringLiteral("Trace: ") + message;
    }
}

QString LogHandler::logFilePath()
{
    // Many desktops have no such folder (or name one that was never made): the home folder then.
    const QStringList desktops = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation);
    QString directory = desktops.isEmpty() ? QString() : desktops.first();
    if (directory.isEmpty() || !QFileInfo(directory).isDir())
        directory = QDir::homePath();
    return directory + QLatin1Char('/') + QStringLiteral("zindlelog.txt");
}

QString LogHandler::aboutLog()
{
    QMutexLocker locker(&logLock());
    return Utils::logBuffer();
}

bool LogHandler::saveAboutLog(const QString &fileName)
{
    auto file = openOwnerOnly(fileName);
    if (!file)
        return false;
    QTextStream(file.get()) << aboutLog();
    return file->flush() && file->error() == QFileDevice::NoError;
}

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogOptions &options = Utils::logOptions();
    {
        QMutexLocker locker(&logLock());
        if (options.destination == LogOptions::NoLog)
            return;
        const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - LogHandler::appStartTime();
        writeLine(options, LogHandler::formatLine(type, context, message, elapsed) + QLatin1Char('\n'));
    }
    if (type == QtFatalMsg)
        std::abort();
}
