// The client's process-wide message handler: stamps every line with the time since the program
// was loaded and sends it where Utils::logOptions().destination says. Safe to call from any thread.
#pragma once

#include <QString>
#include <QtGlobal>

class QMessageLogContext;

namespace LogHandler {

// Milliseconds since the epoch, captured when the program was loaded.
qint64 appStartTime();

// One log line without its line feed, for a message logged elapsedMs after load.
QString formatLine(QtMsgType type, const QMessageLogContext &context, const QString &message, qint64 elapsedMs);

// "zindlelog.txt" in the first desktop location, or in the home directory when there is none.
QString logFilePath();

// A copy of the in-memory log as it is now; other threads may be adding lines.
QString aboutLog();
// Writes that copy to an owner-only file; false when the file cannot be written.
bool saveAboutLog(const QString &fileName);

} // namespace LogHandler

// Installed with qInstallMessageHandler; a fatal message aborts once its line is written.
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
