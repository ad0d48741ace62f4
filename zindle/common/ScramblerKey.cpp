#include "zindle/common/ScramblerKey.h"

#include <QString>
#include <QtDebug>

quint64 scramblerKey()
{
    const QString configured = qEnvironmentVariable("ZINDLE_SCRAMBLER_KEY");
    if (!configured.isEmpty()) {
        bool ok = false;
        const quint64 key = configured.trimmed().toULongLong(&ok, 0);
        if (ok)
            return key;
        qWarning() << "ZINDLE_SCRAMBLER_KEY is not a 64-bit number; using the built-in key";
    }
    return ZINDLE_SCRAMBLER_KEY;
}
