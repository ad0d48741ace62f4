#include "tests/crashferry/StandInSystemStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

namespace {

const QString kSystemDirectory = QStringLiteral("/etc/ssl/certs");

QString runToEnd(QProcess &process)
{
    if (!process.waitForFinished(30000))
        return QStringLiteral("%1 did not finish").arg(process.program());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("%1 failed: %2").arg(process.program(), QString::fromLocal8Bit(process.readAll()));
    return {};
}

} // namespace

StandInSystemStore::StandInSystemStore(const QString &directory, const QStringList &authorityFiles)
    : m_directory(directory)
{
    m_unavailableReason = build(authorityFiles);
    if (m_unavailableReason.isEmpty())
        m_unavailableReason = probe();
}

QString StandInSystemStore::build(const QStringList &authorityFiles) const
{
    if (!QDir().mkpath(m_directory))
        return QStringLiteral("cannot create ") + m_directory;
    QByteArray bundle;
    for (const QString &path : authorityFiles) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read ") + path;
        const QByteArray pem = file.readAll();
        bundle += pem;
        QFile copy(m_directory + QLatin1Char('/') + QFileInfo(path).completeBaseName() + QStringLiteral(".pem"));
        if (!copy.open(QIODevice::WriteOnly) || copy.write(pem) != pem.size())
            return QStringLiteral("cannot write ") + copy.fileName();
    }
    QFile bundleFile(m_directory + QStringLiteral("/ca-certificates.crt"));
    if (!bundleFile.open(QIODevice::WriteOnly) || bundleFile.write(bundle) != bundle.size())
        return QStringLiteral("cannot write ") + bundleFile.fileName();
    bundleFile.close();

    // The <subject hash>.0 links are what OpenSSL looks authorities up by.
    QProcess rehash;
    rehash.setProcessChannelMode(QProcess::MergedChannels);
    rehash.start(QStringLiteral("openssl"), {QStringLiteral("rehash"), m_directory});
    return runToEnd(rehash);
}

QString StandInSystemStore::probe() const
{
    const Command command = wrap(QStringLiteral("true"), {});
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.program, command.arguments);
    const QString failure = runToEnd(process);
    return failure.isEmpty() ? QString() : QStringLiteral("no private mount namespace: ") + failure;
}

StandInSystemStore::Command StandInSystemStore::wrap(const QString &program, const QStringList &arguments) const
{
    QStringList unshare{QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private")};
    // Anyone but root needs a user namespace of their own to mount in.
    if (::geteuid() != 0)
        unshare << QStringLiteral("--map-root-user");
    unshare << QStringLiteral("sh") << QStringLiteral("-c")
            << QStringLiteral("mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"") << QStringLiteral("sh")
            << m_directory << kSystemDirectory << program << arguments;
    return {QStringLiteral("unshare"), unshare};
}
