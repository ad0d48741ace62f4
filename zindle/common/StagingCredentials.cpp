#include "zindle/common/StagingCredentials.h"

#include "zindle/common/Settings.h"

namespace {

QString settingOr(const QString &key, const QString &fallback)
{
    const QVariant value = Settings::instance()->value(key);
    return value.isValid() ? value.toString() : fallback;
}

} // namespace

namespace StagingCredentials {

QByteArray authorizationHeader()
{
    const QString userName = settingOr(QStringLiteral("stagingUserName"), QStringLiteral("x"));
    const QString password = settingOr(QStringLiteral("stagingPassword"), QStringLiteral("plover7"));
    return "Basic " + (userName + QLatin1Char(':') + password).toLatin1().toBase64();
}

} // namespace StagingCredentials
