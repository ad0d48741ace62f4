/*
 * Shows one message in a transparent QML window that ends its own life. The constructor prepares
 * the window and loads the scene; showOsd() displays it and starts the timer unless toasts are
 * kept. A click, the timer or decideToRemoveNotification() leads to deleteLater(), so holders need
 * guarded pointers.
 */
#include "zindle/qtwidget/OSDView.h"

#include "zindle/common/Settings.h"

#include <QQmlContext>
#include <QQuickItem>
#include <QTimer>
#include <QWidget>
#include <QtDebug>

OSDView::OSDView(const QString &jid, const QString &user, const QString &message, QWidget *parent)
    : m_jid(jid), m_parentWidget(parent)
{
    // The alpha channel has to be requested before the native window exists, or the transparent
    // colour has no effect.
    QSurfaceFormat surfaceFormat = format();
    surfaceFormat.setAlphaBufferSize(8);
    setFormat(surfaceFormat);
    setClearBeforeRendering(false);
    setColor(Qt::transparent);
    setFlags(Qt::ToolTip | Qt::BypassWindowManagerHint | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
             | Qt::WindowDoesNotAcceptFocus);

    // Set before the source loads, so the QML bindings find their values at first evaluation.
    rootContext()->setContextProperty(QStringLiteral("message"), message);
    rootContext()->setContextProperty(QStringLiteral("user"), user);
    rootContext()->setContextProperty(QStringLiteral("jid"), jid);
    setSource(QUrl(QStringLiteral("qrc:/osd/OSDView.qml")));
    qDebug() << "toast root" << rootObject();

    // Null when the QML fails to load. The signal is declared in QML, hence the string-based
    // connections.
    if (QQuickItem *root = rootObject()) {
        connect(root, SIGNAL(notificationClicked(QString)), this, SIGNAL(notificationClicked(QString)));
        connect(root, SIGNAL(notificationClicked(QString)), this, SLOT(deleteLater()));
        connect(root, SIGNAL(notificationClicked(QString)), this, SLOT(test(QString)));
        connect(root, SIGNAL(notificationClicked(QString)), this, SLOT(decideToRemoveNotification()));
    }
}

void OSDView::showOsd()
{
    // Sampled before show(), which may itself move the activation.
    const bool parentWasActive = m_parentWidget && m_parentWidget->isActiveWindow();
    show();
    qDebug() << "toast shown; main window active before:" << parentWasActive
             << "after:" << (m_parentWidget && m_parentWidget->isActiveWindow());
    // The toast never keeps the activation.
    if (parentWasActive)
        m_parentWidget->activateWindow();
    if (!Settings::instance()->keepToasterNotificationsVisible())
        QTimer::singleShot(m_lifetime, this, &QObject::deleteLater);
}

void OSDView::decideToRemoveNotification()
{
    if (Settings::instance()->keepToasterNotificationsVisible())
        deleteLater();
}

void OSDView::test(const QString &text)
{
    qDebug() << "toast clicked" << text;
}
