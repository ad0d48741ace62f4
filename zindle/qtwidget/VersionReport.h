// What --version reports: the client's, the toolkit's and the media engine's versions, written
// to "zindlelog.txt" in the working directory (an earlier report there is replaced).
#pragma once

#include <QString>

namespace VersionReport {

QString fileName();
// The client's and the toolkit's lines, each ended by a line feed.
QString text(const QString &applicationVersion);
// The engine's line, written once the engine has answered.
QString engineLine(const QString &engineVersion);
// Writes the report, running the event loop until the engine has answered; the exit code.
int run(const QString &applicationVersion);

} // namespace VersionReport
