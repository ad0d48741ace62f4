#include "zindle/common/TlsDiagnostics.h"

#include "zindle/common/Utils.h"

#include <QDateTime>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QtDebug>

namespace TlsDiagnostics {

void logCertificate(const QSslCertificate &certificate)
{
    const QByteArray digest = certificate.digest(QCryptographicHash::Sha1).toHex();
    qDebug() << "\nhash\t\t" << digest
             << "\nissuer info\t\t" << certificate.issuerInfo(QSslCertificate::Organization)
             << "\nexpiryDate\t\t" << certificate.expiryDate().toString()
             << "\neffectiveDate\t" << certificate.effectiveDate().toString()
             << "\nunexpired\t\t" << (QDateTime::currentDateTime() < certificate.expiryDate())
             << "\nsubjectInfo\t\t" << certificate.subjectInfo(QSslCertificate::Organization)
             << "\nis null\t\t" << certificate.isNull()
             << "\nknown CA\t\t" << Utils::knownCaDigests().contains(digest.toLower());
}

void logSslErrors(const QNetworkReply &reply, const QList<QSslError> &errors)
{
    const QSslConfiguration configuration = reply.sslConfiguration();
    const QSslCipher cipher = configuration.sessionCipher();
    qDebug() << "\nCA #\t\t" << configuration.caCertificates().size()
             << "\npeerVerifyDepth\t" << configuration.peerVerifyDepth()
             << "\npeerVerifyMode\t" << configuration.peerVerifyMode()
             << "\nprotocol\t\t" << configuration.protocol()
             << "\nciper proto\t\t" << cipher.protocolString()
             << "\ncipher name\t\t" << cipher.name() << configuration.ciphers().contains(cipher)
             << "\ncipher enc method\t" << cipher.encryptionMethod()
             << "\ncipher auth method\t" << cipher.authenticationMethod();

    qDebug() << "supported ciphers" << configuration.ciphers().size();
    const QList<QSslCertificate> chain = configuration.peerCertificateChain();
    qDebug() << "peerCerts" << chain.size();
    for (const QSslCertificate &certificate : chain)
        logCertificate(certificate);

    for (const QSslError &error : errors) {
        qDebug() << "\nerror\t\t" << error.errorString() << "\nint error\t\t" << int(error.error());
        if (error.certificate().isNull())
            qDebug() << "cert is null";
        else
            logCertificate(error.certificate());
    }
}

} // namespace TlsDiagnostics
