#include "zindle/common/ExtraAuthority.h"

QString extraAuthorityPath()
{
    const QString configured = qEnvironmentVariable("ZINDLE_EXTRA_CA");
    return configured.isEmpty() ? QStringLiteral(ZINDLE_EXTRA_CA) : configured;
}
