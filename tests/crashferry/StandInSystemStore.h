#pragma once

#include <QString>
#include <QStringList>

// A certificate directory holding only the given authorities, laid out as Debian's
// /etc/ssl/certs (one PEM file each, their hash links, the ca-certificates.crt bundle), and a way
// to run a program that sees it in place of the real one: a private mount namespace, so nothing
// outside that program is touched.
class StandInSystemStore
{
public:
    struct Command
    {
        QString program;
        QStringList arguments;
    };

    StandInSystemStore(const QString &directory, const QStringList &authorityFiles);

    // Empty when programs can be run over the stand-in; otherwise why they cannot (no mount
    // namespaces here, or the directory could not be built).
    QString unavailableReason() const { return m_unavailableReason; }
    Command wrap(const QString &program, const QStringList &arguments) const;

private:
    QString build(const QStringList &authorityFiles) const;
    QString probe() const;

    QString m_directory;
    QString m_unavailableReason;
};
