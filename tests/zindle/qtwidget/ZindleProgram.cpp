/*
 * Prepares a temporary home for the zindle binary and runs the binary in it as a child process.
 * ZindleHome supplies the environment and the files and settings the child finds there.
 * ZindleProgram takes a copy of that environment when constructed, so variables are changed on the
 * program, before start(). The child's output gathers in one growing string that both waiting and
 * reading use, so text seen once can be checked again.
 */
#include "tests/zindle/qtwidget/ZindleProgram.h"

#include "tests/support/TestPaths.h"
#include "zindle/common/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>

ZindleHome::ZindleHome()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("run"));
    // Owner-only access, as the XDG rules demand of a runtime directory.
    QFile::setPermissions(runtimeDirectory(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QProcessEnvironment ZindleHome::environment() const
{
    // Starts from the test's own environment, so variables such as PATH survive; the inserts below
    // replace what would lead to the user's real home or display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path() + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), path() + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_DESKTOP_DIR"), path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    return environment;
}

// Returns a null string when the file cannot be opened.
QString ZindleHome::writeAuthorityFile(const QList<QSslCertificate> &authorities) const
{
    const QString path = m_dir.path() + QStringLiteral("/chat-ca.pem");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    for (const QSslCertificate &certificate : authorities)
        file.write(certificate.toPem());
    return path;
}

void ZindleHome::storeAccount(const QString &userName, const QString &password) const
{
    // setPath() affects only QSettings objects created later, and the two names select the
    // settings file, so all three come before Settings is used. The folder is the XDG_CONFIG_HOME
    // that environment() gives the child.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path() + QStringLiteral("/config"));
    QCoreApplication::setOrganizationName(QStringLiteral("Brevant"));
    QCoreApplication::setApplicationName(QStringLiteral("Zindle"));
    Settings *settings = Settings::instance();
    settings->setValue(QStringLiteral("zindleComConnection"), false);
    settings->setValue(QStringLiteral("zindleServerHost"), QStringLiteral("localhost"));
    settings->setUserName(userName);
    settings->setPassword(password);
}

ZindleProgram::ZindleProgram(const ZindleHome &home)
{
    m_process.setProcessEnvironment(home.environment());
    m_process.setWorkingDirectory(home.path());
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

ZindleProgram::~ZindleProgram()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Killed outright, then waited for, so the process is gone before a home declared ahead of it
    // is removed.
    m_process.kill();
    m_process.waitForFinished(30000);
}

QString ZindleProgram::programPath()
{
    return QString::fromStdString(test_paths::built("zindle/zindle"));
}

void ZindleProgram::setVariable(const QString &name, const QString &value)
{
    // processEnvironment() returns a copy, so the change has to be set back. A running process
    // keeps the environment it started with.
    QProcessEnvironment environment = m_process.processEnvironment();
    environment.insert(name, value);
    m_process.setProcessEnvironment(environment);
}

void ZindleProgram::unsetVariable(const QString &name)
{
    QProcessEnvironment environment = m_process.processEnvironment();
    environment.remove(name);
    m_process.setProcessEnvironment(environment);
}

void ZindleProgram::start(const QStringList &arguments)
{
    m_process.start(programPath(), arguments);
}

QString ZindleProgram::output()
{
    // readAll() empties the process's buffer, so what it returns is added to the text kept so far.
    m_output += QString::fromUtf8(m_process.readAll());
    return m_output;
}

bool ZindleProgram::waitForOutput(const QString &text, int timeoutMs)
{
    // qWaitFor() processes events between checks, which lets new output arrive.
    return QTest::qWaitFor([&] { return output().contains(text); }, timeoutMs);
}

int ZindleProgram::waitForExit(int timeoutMs)
{
    if (!m_process.waitForFinished(timeoutMs))
        return -1;
    // Collects what the program wrote last, before it ended.
    output();
    // A crash gives -1, like a timeout.
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

void ZindleProgram::terminate()
{
    m_process.terminate();
}
