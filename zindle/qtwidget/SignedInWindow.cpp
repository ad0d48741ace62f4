/*
 * Shows one centred label with the account's name and whether its connection is up, built at
 * construction and again on each connection state change.
 */
#include "zindle/qtwidget/SignedInWindow.h"

#include "zindle/common/ServerConnection.h"
#include "zindle/common/Utils.h"

#include <QLabel>
#include <QVBoxLayout>

SignedInWindow::SignedInWindow(ServerConnection *connection)
    : m_connection(connection)
    , m_label(new QLabel(this))
{
    setObjectName(QStringLiteral("signedInWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Zindle"));
    setWindowIcon(Utils::appIcon());
    m_label->setObjectName(QStringLiteral("signedInLabel"));
    // Plain text shows a name containing markup characters literally.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    resize(480, 320);
    connect(connection, &ServerConnection::connectionStateChanged, this, &SignedInWindow::updateText);
    updateText();
}

void SignedInWindow::updateText()
{
    // The pointer turns null when the connection is deleted; the label then keeps its last text.
    if (!m_connection)
        return;
    // Falls back to the user name when no full name is set.
    const QString name = m_connection->fullName().isEmpty() ? m_connection->user() : m_connection->fullName();
    m_label->setText(m_connection->isConnected() ? tr("Signed in as %1").arg(name)
                                                 : tr("%1: connection lost, reconnecting").arg(name));
}
