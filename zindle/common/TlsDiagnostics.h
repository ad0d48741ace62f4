// Debug records of a failed TLS verification: the session's TLS parameters, the peer's
// chain and each error with its certificate. Only ever logged; nothing here decides trust.
#pragma once

#include <QList>
#include <QSslError>

class QNetworkReply;
class QSslCertificate;

namespace TlsDiagnostics {

void logCertificate(const QSslCertificate &certificate);
void logSslErrors(const QNetworkReply &reply, const QList<QSslError> &errors);

} // namespace TlsDiagnostics
