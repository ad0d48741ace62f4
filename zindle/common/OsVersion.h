// The operating-system text the client announces in its presence.
#pragma once

#include <QByteArray>

namespace OsVersion {

// Product name and version, such as "Debian GNU/Linux 12 (bookworm)"; never empty.
QByteArray text();

} // namespace OsVersion
