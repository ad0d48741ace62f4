#include "tests/support/TestCa.h"

#include "tests/support/TestPaths.h"

#include <QProcess>

TestCa::TestCa(const QString &directory, const QString &name)
    : m_directory(directory), m_name(name)
{
    const QString maker = QString::fromStdString(test_paths::source("tests/support/make-test-ca"));
    m_valid = QProcess::execute(maker, {directory, name}) == 0;
}

QString TestCa::path(const char *suffix) const
{
    return m_directory + QLatin1Char('/') + m_name + QLatin1String(suffix);
}

QString TestCa::caCertificatePath() const { return path("-ca.crt"); }
QString TestCa::serverCertificatePath() const { return path("-server.crt"); }
QString TestCa::serverKeyPath() const { return path("-server.key"); }
