/*
 * Builds the box from the verification errors and leaves the answer to the caller, which compares
 * the clicked button with acceptButton(). A caller must ask mayAskAbout() first, since the
 * constructor does not check the host itself.
 */
#include "zindle/qtwidget/UntrustedCertificateBox.h"

#include "zindle/common/HostedService.h"

#include <QPushButton>

UntrustedCertificateBox::UntrustedCertificateBox(const QList<QSslError> &errors, const QString &host, QWidget *parent)
    : QMessageBox(QMessageBox::Critical, tr("This connection is untrusted"),
                  tr("Zindle is unable to verify the server %1. If you continue, you might be sending "
                     "your password to an unknown third party.")
                      .arg(host),
                  QMessageBox::NoButton, parent)
{
    setObjectName(QStringLiteral("untrustedConnectionBox"));
    setTextFormat(Qt::PlainText);
    QString reasons = tr("Verification failed because:\n");
    for (const QSslError &error : errors)
        reasons += error.errorString() + QLatin1Char('\n');
    setInformativeText(reasons);
    m_acceptButton = addButton(tr("I know what I'm doing. Connect to server anyways."), QMessageBox::AcceptRole);
    m_acceptButton->setObjectName(QStringLiteral("connectAnywayButton"));
    // Cancel is the default, so pressing Enter without choosing refuses the connection.
    setDefaultButton(addButton(QMessageBox::Cancel));
    setAttribute(Qt::WA_DeleteOnClose);
}

bool UntrustedCertificateBox::mayAskAbout(const QString &host)
{
    // A suffix match: every host name that ends in chatDomain() gets false.
    return !host.endsWith(HostedService::chatDomain());
}
