#include "tests/support/TestCa.h"

#include <QProcess>

TestCa::TestCa(const QString &directory, const QString &name)
    : m_directory(directory), m_name(name)
{
    m_valid = QProcess::execute(QStringLiteral(TEST_SUPPORT_DIR "/make-test-ca"), {directory, name}) == 0;
}

QString TestCa::path(const char *suffix) const
{
    return m_directory + QLatin1Char('/') + m_name + QLatin1String(suffix);
}

QString TestCa::caCertificatePath() const { return path("-ca.crt"); }
QString TestCa::serverCertificatePath() const { return path("-server.crt"); }
QString TestCa::serverKeyPath() const { return path("-server.key"); }
