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
    // The resource is compiled into a static library: without this reference the linker drops it.
    Q_INIT_RESOURCE(crashferry);

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Setting a CA list switches off Qt's on-demand lookup in the system's certificate
    // directories, so the system's authorities have to be in the list itself.
    QList<QSslCertificate> authorities = QSslConfiguration::systemCaCertificates();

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
