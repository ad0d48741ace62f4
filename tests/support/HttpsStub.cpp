/*
 * Controls a Python HTTPS server through two files and one line of output. start waits for the
 * line with the port; after that setRoute rewrites the JSON file of replies, and requests parses
 * the file the server records to, one JSON object a line. Neither of these talks to the process,
 * so they also work when it is not running. Bodies are base64 in both files, since a JSON string
 * cannot hold arbitrary bytes.
 */
#include "tests/support/HttpsStub.h"

#include "tests/support/TestCa.h"
#include "tests/support/TestPaths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// The wait ends as soon as the stub reports its port; a busy machine can take long to start Python.
constexpr int kStartTimeoutMs = 60000;
}

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    // The first match wins when a header was sent twice. An absent header and an empty one both
    // give an empty array.
    for (const auto &entry : headers)
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    return {};
}

HttpsStub::HttpsStub(const TestCa &authority, const QString &recordPath, const Reply &reply)
    : m_recordPath(recordPath)
    , m_routesPath(recordPath + QStringLiteral(".routes.json"))
{
    m_process.setProgram(QStringLiteral(PYTHON3));
    m_process.setArguments({QString::fromStdString(test_paths::source("tests/support/https_stub.py")),
                            QStringLiteral("--cert"), authority.serverCertificatePath(),
                            QStringLiteral("--key"), authority.serverKeyPath(),
                            QStringLiteral("--record"), recordPath,
                            QStringLiteral("--status"), QString::number(reply.status),
                            QStringLiteral("--body"), QString::fromUtf8(reply.body),
                            QStringLiteral("--routes"), m_routesPath});
    // Errors go straight to the test's own output, which leaves standard output for the port line
    // alone.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

HttpsStub::~HttpsStub()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        // Collects the process after a kill; returns at once if it had already finished.
        m_process.waitForFinished(5000);
    }
}

bool HttpsStub::start()
{
    m_process.start();
    if (!m_process.waitForStarted(kStartTimeoutMs))
        return false;
    // The line may arrive in pieces, so one read is not enough. The wait also fails when the
    // process ends, so a script that dies early does not use up the timeout.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(kStartTimeoutMs))
            return false;
    }
    const QByteArray line = m_process.readLine().trimmed();
    if (!line.startsWith("PORT "))
        return false;
    // Skips the five characters of "PORT ", so "PORT 4433" gives 4433; text that is no port gives
    // 0 and counts as a failed start.
    m_port = line.mid(5).toUShort();
    return m_port != 0;
}

QString HttpsStub::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

bool HttpsStub::setRoute(const QString &path, const Reply &reply)
{
    QFile file(m_routesPath);
    QJsonObject routes;
    // Earlier routes are kept and one for the same path is replaced. Before the first route there
    // is no file, and the object stays empty.
    if (file.open(QIODevice::ReadOnly))
        routes = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    routes.insert(path, QJsonObject{{QStringLiteral("status"), reply.status},
                                    {QStringLiteral("content_type"), QString::fromLatin1(reply.contentType)},
                                    {QStringLiteral("body"), QString::fromLatin1(reply.body.toBase64())}});
    // Written whole under a new name, then renamed, so the stub never reads half a file.
    QFile next(m_routesPath + QStringLiteral(".new"));
    if (!next.open(QIODevice::WriteOnly) || next.write(QJsonDocument(routes).toJson()) < 0)
        return false;
    next.close();
    // QFile::rename does not replace an existing file, so the old one has to go first.
    QFile::remove(m_routesPath);
    return next.rename(m_routesPath);
}

QList<RecordedRequest> HttpsStub::requests() const
{
    QList<RecordedRequest> result;
    QFile file(m_recordPath);
    // Without a record file there are no requests yet, which is not an error.
    if (!file.open(QIODevice::ReadOnly))
        return result;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // The stub appends a large record in several writes: without its end it is not there yet.
        if (!line.endsWith('\n'))
            break;
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        RecordedRequest request;
        request.method = object.value(QStringLiteral("method")).toString();
        request.path = object.value(QStringLiteral("path")).toString();
        // Headers are recorded as an array of name and value pairs, which keeps their order and
        // repeated names.
        for (const QJsonValue &pair : object.value(QStringLiteral("headers")).toArray())
            request.headers.append({pair.toArray().at(0).toString().toUtf8(), pair.toArray().at(1).toString().toUtf8()});
        request.body = QByteArray::fromBase64(object.value(QStringLiteral("body")).toString().toLatin1());
        result.append(request);
    }
    return result;
}
