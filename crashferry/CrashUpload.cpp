/*
 * Builds the multipart form for a crash dump and the address to send it to. The caller owns the
 * returned form, and gets null if the dump cannot be opened.
 */
#include "crashferry/CrashUpload.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkRequest>

namespace crashupload {

QHttpPart addFormData(const QByteArray &key, const QString &value)
{
    QHttpPart part;
    const QByteArray disposition = "form-data; name=\"" + key + "\"";
    qDebug() << "the key is" << disposition << value;
    part.setRawHeader("Content-Disposition", disposition);
    part.setRawHeader("Content-Type", "text/plain; charset=utf-8");
    part.setBody(value.toUtf8());
    return part;
}

QHttpMultiPart *buildCrashForm(const QString &dumpPath)
{
    auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    // The file part reads from this device without owning it. As the form's child the file lives
    // until the form is deleted, so the form must outlive the upload.
    auto *dump = new QFile(dumpPath, form);
    if (!dump->open(QIODevice::ReadOnly)) {
        delete form;
        return nullptr;
    }

    QHttpPart filePart;
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"upload_file_minidump\"; filename=\"%1.dmp\"")
                           .arg(QFileInfo(dumpPath).baseName()));
    filePart.setBodyDevice(dump);
    form->append(filePart);

    // FullVersion is Version and BuildId joined by a dot, so the three literals have to change
    // together.
    form->append(addFormData("Version", QStringLiteral("2.2")));
    form->append(addFormData("FullVersion", QStringLiteral("2.2.1361")));
    form->append(addFormData("BuildId", QStringLiteral("1361")));
    form->append(addFormData("ProductName", QStringLiteral("Zindle")));
    return form;
}

QUrl uploadEndpoint()
{
    // An unset or empty variable falls back to the host compiled in, a macro that must expand to a
    // string literal.
    QString host = qEnvironmentVariable("CRASHFERRY_HOST");
    if (host.isEmpty())
        host = QStringLiteral(CRASHFERRY_HOST);
    return QUrl(QStringLiteral("https://") + host + QStringLiteral("/submit_report/"));
}

} // namespace crashupload
