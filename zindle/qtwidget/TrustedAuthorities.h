// The authorities every TLS connection of the client trusts: the system's CA bundle, the
// service's own authorities (resources under ":/certs/") and the extra authority
// (extraAuthorityPath()), so that the client can reach a local chat service with a CA of its own.
#pragma once

#include <QList>
#include <QSet>
#include <QSslCertificate>
#include <QString>

namespace TrustedAuthorities {

// Debian's bundle of the system's trusted authorities.
QString systemBundlePath();

// Every authority of the bundle, the resource directory and the extra file, each once.
// Files that cannot be read are logged and skipped.
QList<QSslCertificate> load(const QString &bundlePath, const QString &resourceDirectory, const QString &extraPath);

// Lower-case hex SHA-1 digests of the certificates.
QSet<QByteArray> digests(const QList<QSslCertificate> &certificates);

// Makes exactly these the authorities of the process's default TLS configuration (no depth limit).
void install(const QList<QSslCertificate> &authorities);

} // namespace TrustedAuthorities
