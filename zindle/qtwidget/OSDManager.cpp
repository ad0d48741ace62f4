/*
 * Turns an incoming message into a sound and, if wanted, a toast. show() plays the sound, asks
 * toastWanted(), then creates an OSDView, connects it and has place() position it. The slots hold
 * guarded pointers: a toast that deletes itself leaves a null entry, which place() fills again. A
 * click passes the JID on, activates the client and clears the toasts.
 */
#include "zindle/qtwidget/OSDManager.h"

#include "zindle/canberra/SoundNotification.h"
#include "zindle/common/Settings.h"
#include "zindle/qtwidget/OSDView.h"
#include "zindle/qtwidget/SystemTray.h"
#include "zindle/qtwidget/ZinMainWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtDebug>

namespace {

// Distances in pixels: from the area's edges, and between toasts and columns.
constexpr int edgeMargin = 20;
constexpr int toastSpacing = 10;

// Without a primary screen the empty rectangle makes place() find no room and drop the toast.
QRect primaryAvailableGeometry()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

OSDManager::OSDManager(QObject *parent)
    : QObject(parent), m_availableGeometry(&primaryAvailableGeometry)
{
}

OSDManager::~OSDManager()
{
    // Toasts are windows without a parent: they would outlive the main window they belong to.
    qDeleteAll(toasts());
}

void OSDManager::setSystemTray(SystemTray *tray)
{
    m_tray = tray;
}

void OSDManager::show(const QString &jid, const QString &user, const QString &message, const QImage &, unsigned tag)
{
    // Comes before toastWanted(), so the sound plays even when no toast will show.
    if (Settings::instance()->soundEnabled()) {
        SoundNotification *sounds = m_sounds ? m_sounds.data() : SoundNotification::instance();
        sounds->incomingMessage();
    }
    if (!toastWanted(user, message, tag))
        return;
    auto *view = new OSDView(jid, user, message, qobject_cast<QWidget *>(parent()));
    // Must precede place(), which shows the toast and so starts its timer with this value.
    view->setLifetime(m_toastLifetime);
    connectToast(view);
    place(view);
}

// Not a mere query: for types other than the popup it offers the message to the tray. The other
// refusals therefore come first.
bool OSDManager::toastWanted(const QString &user, const QString &message, unsigned tag) const
{
    const int type = Settings::instance()->notificationType();
    if (type == Settings::NoNotification)
        return false;
    // Disabled notifications stop the toast only while the one-to-one exception is off as well.
    if (!m_notificationsEnabled && !m_oneToOneWhenDoNotDisturb)
        return false;
    if (!qobject_cast<QWidget *>(parent()))
        return false;
    if (type != Settings::PopupNotification) {
        // The tray shows no balloons of its own and declines; the toast follows.
        if (!m_tray || m_tray->showMessage(user, message, int(tag)))
            return false;
    }
    return true;
}

// Slots run in the order connected, so the JID is reported before the toasts are cleared.
void OSDManager::connectToast(OSDView *view)
{
    connect(view, &OSDView::notificationClicked, this, &OSDManager::notificationClicked);
    connect(view, &OSDView::notificationClicked, this, &OSDManager::activateZindle);
    connect(view, &OSDView::notificationClicked, this, &OSDManager::deleteAllNotifications);
    if (auto *window = qobject_cast<ZinMainWindow *>(parent()))
        connect(window, &ZinMainWindow::gotFocus, view, &OSDView::decideToRemoveNotification);
}

void OSDManager::place(OSDView *view)
{
    const QRect area = m_availableGeometry();
    const int w = view->width();
    const int h = view->height();
    int slot = 0;
    QPointer<OSDView> previous;
    // Stops at the first free slot; previous is then the toast just before it, or null for slot 0.
    for (; slot < m_slots.size() && m_slots.at(slot); ++slot)
        previous = m_slots.at(slot);
    if (slot == m_slots.size())
        m_slots.append(view);
    else
        m_slots[slot] = view;

    // With an area of 1920x1080 at (0, 0) and toasts of 300x100, the first sits at (1600, 960) and
    // the second at (1600, 850). The tenth would get y = -30, above the margin of 20, so it starts
    // a column at (1290, 960).
    int x = area.left() + area.width() - w - edgeMargin;
    int y = area.top() + area.height() - h - edgeMargin;
    if (previous) {
        x = previous->x();
        y = previous->y() - h - toastSpacing;
    }
    if (y < area.top() + edgeMargin) {
        x = x - w - toastSpacing;
        y = area.top() + area.height() - h - edgeMargin;
    }
    if (x < area.left()) {
        qDebug() << "no room for another toast";
        // The guarded pointer in the slot becomes null by itself.
        delete view;
        return;
    }
    view->setPosition(x, y);
    view->showOsd();
    qDebug().noquote() << QStringLiteral("Showing OSD: x=%1, y=%2, w=%3, h=%4").arg(view->x()).arg(view->y()).arg(w).arg(h);
}

QList<OSDView *> OSDManager::toasts() const
{
    QList<OSDView *> live;
    for (const QPointer<OSDView> &view : m_slots)
        if (view)
            live << view;
    return live;
}

void OSDManager::deleteAllNotifications()
{
    // Deferred deletion, because one of these toasts may be emitting the click that led here.
    for (const QPointer<OSDView> &view : qAsConst(m_slots))
        if (view)
            view->deleteLater();
    m_slots.clear();
}

void OSDManager::activateZindle()
{
    if (m_tray)
        m_tray->toggleZindle(true, false);
}
