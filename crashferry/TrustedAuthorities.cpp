#include "crashferry/TrustedAuthorities.h"

#include <QDebug>
#include <QDirIterator>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {

QSslCertificate readCertificate(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QSslCertificate certificate(file.readAll(), QSsl::Pem);
    qDebug() << "CA file" << path
             << "issuer" << certificate.issuerInfo(QSslCertificate::Organization)
             << "expires" << certificate.expiryDate()
             << "subject" << certificate.subjectInfo(QSslCertificate::Organization)
             << "null" << certificate.isNull();
    return certificate;
}

} // namespace

void installTrustedAuthorities()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> authorities = configuration.caCertificates();

    QDirIterator resources(QStringLiteral(":/certs/"), QDir::Files);
    while (resources.hasNext())
        authorities.append(readCertificate(resources.next()));

    // Lets a deployment (or a test) trust its own collection server's authority too.
    const QString extraFile = qEnvironmentVariable("CRASHFERRY_CA_FILE");
    if (!extraFile.isEmpty())
        authorities.append(readCertificate(extraFile));

    configuration.setCaCertificates(authorities);
    qDebug() << "CA certificates:" << authorities.size();
    QSslConfiguration::setDefaultConfiguration(configuration);
}
