// The question asked when a server's certificate cannot be verified: connect anyway, trusting
// the certificates shown for that server and session, or not. Deletes itself when closed.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QSslError>

class QPushButton;

class UntrustedCertificateBox : public QMessageBox
{
    Q_OBJECT

public:
    UntrustedCertificateBox(const QList<QSslError> &errors, const QString &host, QWidget *parent);

    QPushButton *acceptButton() const { return m_acceptButton; }
    // The service's own servers are never trusted on the user's say.
    static bool mayAskAbout(const QString &host);

private:
    QPushButton *m_acceptButton;
};
