#pragma once

#include <QList>
#include "tests/support/GuardedProcess.h"
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Runs the real zindle binary in a throw-away home: its own runtime directory (so its
// single-instance socket is private to the test), settings, desktop and working directory.
class ZindleHome
{
public:
    ZindleHome();
    QString path() const { return m_dir.path(); }
    QString runtimeDirectory() const { return m_dir.path() + QStringLiteral("/run"); }
    QProcessEnvironment environment() const;
    // A PEM file in the home holding the authorities, for the program's ZINDLE_EXTRA_CA.
    QString writeAuthorityFile(const QList<QSslCertificate> &authorities) const;
    // Settings the program reads from its home: the local chat service as own server, and the
    // account it signs in with at start-up. Points this process's settings at the home.
    void storeAccount(const QString &userName, const QString &password) const;

private:
    QTemporaryDir m_dir;
};

class ZindleProgram
{
public:
    explicit ZindleProgram(const ZindleHome &home);
    ~ZindleProgram();

    void setVariable(const QString &name, const QString &value);
    void unsetVariable(const QString &name);
    void start(const QStringList &arguments);
    // Output (standard output and error) until a line contains the text, within timeoutMs.
    bool waitForOutput(const QString &text, int timeoutMs = 60000);
    // Exit code, or -1 when the program did not end within timeoutMs.
    int waitForExit(int timeoutMs = 60000);
    void terminate();
    QString output();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint64 processId() const { return m_process.processId(); }

    static QString programPath();

private:
    GuardedProcess m_process;
    QString m_output;
};
