/*
 * Runs the notification area icon and its menu on behalf of the main window. Icon changes after
 * construction pass through showIcon, where the disconnected flag overrides the icon asked for.
 * Clicks and menu entries act on the main window directly.
 */
#include "zindle/qtwidget/SystemTray.h"

#include "zindle/common/Utils.h"
#include "zindle/qtwidget/ZinMainWindow.h"

#include <QApplication>
#include <QMenu>
#include <QtDebug>

// The icon and menu are children of the main window, as is this object, so they are all deleted
// with it.
SystemTray::SystemTray(ZinMainWindow *mainWindow)
    : QObject(mainWindow), m_mainWindow(mainWindow), m_trayIcon(new QSystemTrayIcon(Utils::appIcon(), mainWindow)),
      m_menu(new QMenu(mainWindow))
{
    m_trayIcon->setVisible(true);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &SystemTray::onQSystemTrayActivated);
    buildMenu();
    // From now on closing the main window only hides it; "Quit Zindle" ends the client. Without a
    // notification area there would be no way back to a hidden window: closing it still quits.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        QApplication::setQuitOnLastWindowClosed(false);
    m_trayIcon->setContextMenu(m_menu);
    qDebug() << "setting quit on last window closed" << QApplication::quitOnLastWindowClosed()
             << qEnvironmentVariable("DESKTOP_SESSION");
}

SystemTray::~SystemTray() = default;

void SystemTray::buildMenu()
{
    m_menu->addSeparator();
    m_menu->addAction(tr("Join Chat"), m_mainWindow, &ZinMainWindow::openJoinDialog, QKeySequence::New);
    m_menu->addSeparator();
    m_menu->addAction(tr("About Zindle"), m_mainWindow, &ZinMainWindow::openAboutDialog, QKeySequence::Open);
    m_menu->addAction(tr("Settings"), m_mainWindow, &ZinMainWindow::openSettingsDialog, QKeySequence::Preferences);
    m_menu->addSeparator();
    m_menu->addAction(tr("Quit Zindle"), m_mainWindow, &ZinMainWindow::quit, QKeySequence::Quit);
}

void SystemTray::showIcon(const QIcon &icon)
{
    m_trayIcon->setIcon(m_disconnected ? Utils::disconnectedIcon() : icon);
}

// While disconnected this leaves the disconnected icon in place, and the request is not
// remembered: after reconnecting, the normal icon appears.
void SystemTray::activateIcon()
{
    showIcon(Utils::attentionIcon());
}

void SystemTray::deactivateIcon()
{
    showIcon(Utils::appIcon());
}

void SystemTray::indicateDisconnected()
{
    m_disconnected = true;
    showIcon(Utils::disconnectedIcon());
}

void SystemTray::unsetDisconnected()
{
    // The flag must be cleared first, or showIcon would pick the disconnected icon again.
    m_disconnected = false;
    deactivateIcon();
}

void SystemTray::onQSystemTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    // Other reasons, such as a middle click or the context menu request, do not raise the window.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
        toggleZindle();
}

// Brings the window forward whether or not it is visible and does not hide it; both parameters are
// ignored.
void SystemTray::toggleZindle(bool, bool)
{
    qDebug() << "raising" << m_mainWindow->metaObject()->className() << m_mainWindow->isVisible();
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
    // showNormal brings back a minimised window but would also undo maximising, so a maximised
    // window skips it.
    if (!m_mainWindow->isMaximized())
        m_mainWindow->showNormal();
    // The window manager's activation request brings it in front of other applications.
    m_mainWindow->activateWindow();
}

void SystemTray::onActivateWindow()
{
    // A duration of 0 keeps the alert going until the window becomes active; an already active
    // window gets none.
    QApplication::alert(m_mainWindow, 0);
}

bool SystemTray::showMessage(const QString &, const QString &, int)
{
    return false;
}
