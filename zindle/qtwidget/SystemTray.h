// The client's icon in the desktop's notification area once the user has signed in: normal,
// attention or disconnected, a click brings the main window forward, and its menu offers
// joining a chat, About, Settings and Quit.
#pragma once

#include <QObject>
#include <QSystemTrayIcon>

class QMenu;
class ZinMainWindow;

class SystemTray : public QObject
{
    Q_OBJECT

public:
    explicit SystemTray(ZinMainWindow *mainWindow);
    ~SystemTray() override;

    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }
    QMenu *menu() const { return m_menu; }
    bool isDisconnected() const { return m_disconnected; }

public slots:
    void activateIcon();
    void deactivateIcon();
    void indicateDisconnected();
    void unsetDisconnected();
    void onQSystemTrayActivated(QSystemTrayIcon::ActivationReason reason);
    void toggleZindle(bool = false, bool = false);
    void onActivateWindow();
    // No native balloon: the caller shows its own toast.
    bool showMessage(const QString &title, const QString &text, int timeout);

signals:
    void jidSelected(const QString &jid);

private:
    void buildMenu();
    // The disconnected icon wins over attention and normal.
    void showIcon(const QIcon &icon);

    ZinMainWindow *m_mainWindow;
    QSystemTrayIcon *m_trayIcon;
    QMenu *m_menu;
    bool m_disconnected = false;
};
