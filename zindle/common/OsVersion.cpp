#include "zindle/common/OsVersion.h"

#include <QString>
#include <QSysInfo>

namespace OsVersion {

QByteArray text()
{
    const QString product = QSysInfo::prettyProductName();
    if (!product.isEmpty() && product != QLatin1String("Unknown"))
        return product.toUtf8();
    // No os-release: the kernel's name and version say enough.
    return (QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion()).toUtf8();
}

} // namespace OsVersion
