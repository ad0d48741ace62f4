#pragma once

#include <QByteArray>
#include <QHttpPart>
#include <QString>
#include <QUrl>

class QHttpMultiPart;

namespace crashupload {

// A dump's identifier is its file name up to the first dot, a UUID in text form.
constexpr int kDumpIdLength = 36;

QHttpPart addFormData(const QByteArray &key, const QString &value);

// The multipart form: the dump streamed from disk, then the client's version fields.
// Returns nullptr when the dump cannot be opened for reading.
QHttpMultiPart *buildCrashForm(const QString &dumpPath);

// "https://" + host + "/submit_report/"; the host is the build's unless CRASHFERRY_HOST is set.
QUrl uploadEndpoint();

} // namespace crashupload
