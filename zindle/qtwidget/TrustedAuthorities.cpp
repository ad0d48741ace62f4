/*
 * Collects certificate authorities from PEM files and makes them the process-wide TLS default.
 * load() passes the bundle, each resource file and the extra file in that order through
 * readPemFile(), which answers a failed read with an empty list, so one bad source does not stop
 * the rest. install() replaces the default authorities instead of adding to them, so its argument
 * must already hold the system's own.
 */
#include "zindle/qtwidget/TrustedAuthorities.h"

#include "zindle/common/Utils.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSslConfiguration>

namespace {

QList<QSslCertificate> readPemFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "error opening cert" << path << file.error();
        return {};
    }
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (certificates.isEmpty())
        qDebug() << "no certificate in" << path;
    if (Utils::logOptions().verbose) {
        for (const QSslCertificate &certificate : certificates)
            qDebug() << path << certificate.issuerInfo(QSslCertificate::Organization) << certificate.expiryDate()
                     << certificate.subjectInfo(QSslCertificate::Organization) << certificate.isNull();
    }
    return certificates;
}

} // namespace

QString TrustedAuthorities::systemBundlePath()
{
    return QStringLiteral("/etc/ssl/certs/ca-certificates.crt");
}

QList<QSslCertificate> TrustedAuthorities::load(const QString &bundlePath, const QString &resourceDirectory,
                                                const QString &extraPath)
{
    QStringList paths{bundlePath};
    const QStringList resources = QDir(resourceDirectory).entryList(QDir::Files, QDir::NoSort);
    for (const QString &name : resources)
        paths << resourceDirectory + QLatin1Char('/') + name;
    if (!extraPath.isEmpty())
        paths << extraPath;

    QList<QSslCertificate> authorities;
    for (const QString &path : qAsConst(paths)) {
        for (const QSslCertificate &certificate : readPemFile(path)) {
            // The first copy stays, so an authority found in both the bundle and the extra file is
            // listed once, at the bundle's position.
            if (!certificate.isNull() && !authorities.contains(certificate))
                authorities << certificate;
        }
    }
    return authorities;
}

QSet<QByteArray> TrustedAuthorities::digests(const QList<QSslCertificate> &certificates)
{
    QSet<QByteArray> result;
    // Each 20-byte digest becomes 40 characters, and duplicates fall together in the set.
    for (const QSslCertificate &certificate : certificates)
        result.insert(certificate.digest(QCryptographicHash::Sha1).toHex().toLower());
    return result;
}

void TrustedAuthorities::install(const QList<QSslCertificate> &authorities)
{
    // Starting from the current default keeps its other settings, such as protocol and ciphers.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(authorities);
    configuration.setPeerVerifyDepth(0);
    QSslConfiguration::setDefaultConfiguration(configuration);
}
