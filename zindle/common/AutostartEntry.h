// XDG autostart entry that starts the client when the user logs in.
#pragma once

#include <QByteArray>
#include <QString>

namespace AutostartEntry {

// Desktop entry text whose Exec line runs the program, quoted so any path survives.
QByteArray desktopEntry(const QString &programPath);

} // namespace AutostartEntry
