#pragma once

#include <QString>

// A throw-away certificate authority with one server certificate for localhost/127.0.0.1,
// made with the openssl tool in a directory the caller owns.
class TestCa
{
public:
    TestCa(const QString &directory, const QString &name);

    bool isValid() const { return m_valid; }
    QString caCertificatePath() const;
    QString serverCertificatePath() const;
    QString serverKeyPath() const;

private:
    QString path(const char *suffix) const;

    QString m_directory;
    QString m_name;
    bool m_valid = false;
};
