// The toast manager of the main window. Only its frame exists so far: the switches the window
// and the presence selector set, and the tray it will ask first.
#pragma once

#include <QObject>
#include <QPointer>

class SystemTray;

class OSDManager : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    void setSystemTray(SystemTray *tray) { m_tray = tray; }
    bool notificationsEnabled() const { return m_notificationsEnabled; }
    bool oneToOneWhenDoNotDisturb() const { return m_oneToOneWhenDoNotDisturb; }

public slots:
    void setNotificationsEnabled(bool enabled) { m_notificationsEnabled = enabled; }
    void enableOneToOneSoundWhenDoNotDistrurb(bool enabled) { m_oneToOneWhenDoNotDisturb = enabled; }

signals:
    void notificationClicked(const QString &jid);

private:
    QPointer<SystemTray> m_tray;
    bool m_notificationsEnabled = true;
    bool m_oneToOneWhenDoNotDisturb = false;
};
