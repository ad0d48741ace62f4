#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include "tests/support/GuardedProcess.h"
#include <QString>

class TestCa;

struct RecordedRequest
{
    QString method;
    QString path;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
};

// The HTTPS stub (tests/support/https_stub.py) on a free loopback port, with a certificate
// from the given authority; stopped when the object goes away.
class HttpsStub
{
public:
    struct Reply
    {
        int status = 200;
        QByteArray body = "ok";
        QByteArray contentType = "text/plain";
    };

    HttpsStub(const TestCa &authority, const QString &recordPath, const Reply &reply);
    HttpsStub(const TestCa &authority, const QString &recordPath) : HttpsStub(authority, recordPath, Reply()) {}
    ~HttpsStub();

    bool start();
    quint16 port() const { return m_port; }
    QString hostAndPort() const;
    QList<RecordedRequest> requests() const;
    // From now on a request for this path (query left out) gets this reply instead of the
    // stub's fixed one.
    bool setRoute(const QString &path, const Reply &reply);

private:
    GuardedProcess m_process;
    QString m_recordPath;
    QString m_routesPath;
    quint16 m_port = 0;
};
