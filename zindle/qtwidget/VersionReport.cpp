#include "zindle/qtwidget/VersionReport.h"

#include <QFile>
#include <QTextStream>

QString VersionReport::fileName()
{
    return QStringLiteral("zindlelog.txt");
}

QString VersionReport::text(const QString &applicationVersion)
{
    return QStringLiteral("Zindle:\t\t%1\nCompiled Qt:\t\t%2\nUsing Qt:\t\t%3\n")
        .arg(applicationVersion, QStringLiteral(QT_VERSION_STR), QString::fromLatin1(qVersion()));
}

bool VersionReport::write(const QString &applicationVersion)
{
    QFile file(fileName());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    stream << text(applicationVersion);
    stream.flush();
    return stream.status() == QTextStream::Ok;
}
