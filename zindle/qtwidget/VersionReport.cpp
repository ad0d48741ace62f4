#include "zindle/qtwidget/VersionReport.h"

#include "zindle/common/TolvioController.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <memory>

QString VersionReport::fileName()
{
    return QStringLiteral("zindlelog.txt");
}

QString VersionReport::text(const QString &applicationVersion)
{
    return QStringLiteral("Zindle:\t\t%1\nCompiled Qt:\t\t%2\nUsing Qt:\t\t%3\n")
        .arg(applicationVersion, QStringLiteral(QT_VERSION_STR), QString::fromLatin1(qVersion()));
}

QString VersionReport::engineLine(const QString &engineVersion)
{
    return QStringLiteral("Video version:\t\t%1\n").arg(engineVersion);
}

int VersionReport::run(const QString &applicationVersion)
{
    QFile file(fileName());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return 1;
    QTextStream stream(&file);
    // A controller of its own: no session exists, only the engine's version is wanted. The
    // engine may answer more than once (it is also asked when it starts): the first answer counts.
    auto controller = std::make_unique<TolvioController>();
    auto answer = std::make_shared<QMetaObject::Connection>();
    *answer = QObject::connect(controller.get(), &TolvioController::version,
                               [&stream, answer](const QString &engineVersion) {
                                   QObject::disconnect(*answer);
                                   stream << engineLine(engineVersion);
                                   QCoreApplication::quit();
                               });
    controller->requestVersion();
    stream << text(applicationVersion);
    stream.flush();
    const int result = QCoreApplication::exec();
    stream.flush();
    return stream.status() == QTextStream::Ok ? result : 1;
}
