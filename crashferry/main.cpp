// crashferry: uploads one minidump of the chat client to the crash collection server.
#include "crashferry/CrashUpload.h"
#include "crashferry/SomeSlots.h"
#include "crashferry/TrustedAuthorities.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>


namespace {

int refuse(const char *message)
{
    // Reported at the highest level that does not abort, so the status stays 1.
    qCritical("%s", message);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.process(app);

    installTrustedAuthorities();

    const QStringList positional = parser.positionalArguments();
    // A directory would pass an existence check but has no bytes to send.
    if (app.arguments().size() < 2 || positional.isEmpty() || !QFileInfo(positional.first()).isFile()) {
        qDebug() << "arguments:" << app.arguments();
        return refuse("Path to dump file required");
    }
    const QString dumpPath = positional.first();
    if (QFileInfo(dumpPath).baseName().size() != crashupload::kDumpIdLength) {
        qDebug() << "positional arguments:" << positional;
        return refuse("File name must be 36-character UUID");
    }

    QHttpMultiPart *form = crashupload::buildCrashForm(dumpPath);
    if (!form)
        return refuse("Path to dump file required");

    QNetworkAccessManager manager;
    SomeSlots replyReceiver;
    QObject::connect(&manager, &QNetworkAccessManager::finished, &replyReceiver, &SomeSlots::onFinished);
    QNetworkReply *reply = manager.post(QNetworkRequest(crashupload::uploadEndpoint()), form);
    form->setParent(reply);

    app.exec();
    return 0;
}
