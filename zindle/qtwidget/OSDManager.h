// The toast manager of the main window: plays the message sound, decides whether a toast shows,
// and stacks the toasts upward from the bottom-right corner of the primary screen's available
// area, starting a new column to the left when one is full. A freed slot is reused first.
#pragma once

#include "zindle/canberra/SoundNotification.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <chrono>
#include <functional>

class OSDView;
class QImage;
class SystemTray;

class OSDManager : public QObject
{
    Q_OBJECT

public:
    // The area toasts may use, in screen coordinates.
    using AvailableGeometry = std::function<QRect()>;

    // parent: the main window; without a widget parent no toast shows.
    explicit OSDManager(QObject *parent);
    ~OSDManager() override;

    void show(const QString &jid, const QString &user, const QString &message, const QImage &image, unsigned tag);

    void setSystemTray(SystemTray *tray);
    bool notificationsEnabled() const { return m_notificationsEnabled; }
    bool oneToOneWhenDoNotDisturb() const { return m_oneToOneWhenDoNotDisturb; }

    // By default the primary screen's available geometry and SoundNotification::instance().
    void setAvailableGeometry(AvailableGeometry geometry) { m_availableGeometry = std::move(geometry); }
    void setSoundNotification(SoundNotification *sounds) { m_sounds = sounds; }
    // How long a toast stays unless the user keeps toasts visible.
    void setToastLifetime(std::chrono::milliseconds lifetime) { m_toastLifetime = lifetime; }

    // The live toasts in slot order (free slots left out).
    QList<OSDView *> toasts() const;

public slots:
    void setNotificationsEnabled(bool enabled) { m_notificationsEnabled = enabled; }
    void enableOneToOneSoundWhenDoNotDistrurb(bool enabled) { m_oneToOneWhenDoNotDisturb = enabled; }
    void deleteAllNotifications();
    void activateZindle();

signals:
    void notificationClicked(const QString &jid);

private:
    bool toastWanted(const QString &user, const QString &message, unsigned tag) const;
    void connectToast(OSDView *view);
    // Puts the toast into the first free slot and shows it there; a toast that finds no room
    // on screen is deleted and leaves its slot free.
    void place(OSDView *view);

    QList<QPointer<OSDView>> m_slots;
    QPointer<SystemTray> m_tray;
    QPointer<SoundNotification> m_sounds;
    AvailableGeometry m_availableGeometry;
    std::chrono::milliseconds m_toastLifetime = std::chrono::seconds(5);
    bool m_notificationsEnabled = true;
    bool m_oneToOneWhenDoNotDisturb = false;
};
