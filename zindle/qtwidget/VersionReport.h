// What --version reports: the client's and the toolkit's versions, written to "zindlelog.txt"
// in the working directory (an earlier report there is replaced).
#pragma once

#include <QString>

namespace VersionReport {

QString fileName();
// The report lines, each ended by a line feed.
QString text(const QString &applicationVersion);
// False when the file cannot be written.
bool write(const QString &applicationVersion);

} // namespace VersionReport
