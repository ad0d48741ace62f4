// TLS errors the user accepted after seeing them, per host, for the life of one session.
// A later handshake goes on only when every error it reports was accepted for that host:
// the same error on the same certificate.
#pragma once

#include <QHash>
#include <QList>
#include <QSslError>
#include <QString>

class QXmppClient;

class AcceptedCertificates
{
public:
    // The errors a handshake with host just reported (and the user was shown).
    void rememberShown(const QString &host, const QList<QSslError> &errors);
    // The user accepted what was shown last.
    void acceptShown();
    bool covers(const QString &host, const QList<QSslError> &errors) const;
    // Lets the client's running handshake go on despite these errors and no others.
    static void ignoreOnClient(QXmppClient &client, const QList<QSslError> &errors);

private:
    QString m_shownHost;
    QList<QSslError> m_shownErrors;
    QHash<QString, QList<QSslError>> m_accepted;
};
