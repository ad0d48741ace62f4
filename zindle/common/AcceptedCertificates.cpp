#include "zindle/common/AcceptedCertificates.h"

#include "zindle/common/XmppClientSocket.h"

#include <QSslSocket>

void AcceptedCertificates::rememberShown(const QString &host, const QList<QSslError> &errors)
{
    m_shownHost = host;
    m_shownErrors = errors;
}

void AcceptedCertificates::acceptShown()
{
    if (m_shownHost.isEmpty() || m_shownErrors.isEmpty())
        return;
    QList<QSslError> &accepted = m_accepted[m_shownHost];
    for (const QSslError &error : qAsConst(m_shownErrors)) {
        if (!accepted.contains(error))
            accepted.append(error);
    }
}

bool AcceptedCertificates::covers(const QString &host, const QList<QSslError> &errors) const
{
    const auto accepted = m_accepted.constFind(host);
    if (accepted == m_accepted.constEnd() || errors.isEmpty())
        return false;
    for (const QSslError &error : errors) {
        if (!accepted->contains(error))
            return false;
    }
    return true;
}

void AcceptedCertificates::ignoreOnClient(QXmppClient &client, const QList<QSslError> &errors)
{
    if (QSslSocket *socket = XmppClientSocket::of(client))
        socket->ignoreSslErrors(errors);
}
