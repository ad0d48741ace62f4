/*
 * Turns a screen change into two signals: one at once, and one after the next expose event seen by
 * an application-wide event filter. The first signal sets a flag; the expose event clears it and
 * starts a zero-length timer that emits the second. Several changes before an expose event
 * therefore lead to one expose signal.
 */
#include "zindle/qtwidget/ScreenWatch.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QtDebug>

ScreenWatch *ScreenWatch::instance()
{
    if (!QCoreApplication::instance())
        qFatal("ScreenWatch::instance() should only be called after a QApplication was created");
    static ScreenWatch watch;
    return &watch;
}

ScreenWatch::ScreenWatch()
{
    connect(this, &ScreenWatch::screenConfigurationChange, this, [this] { m_waitingForExpose = true; });
    m_exposeTimer.setSingleShot(true);
    m_exposeTimer.setInterval(0);
    connect(&m_exposeTimer, &QTimer::timeout, this, &ScreenWatch::expose, Qt::QueuedConnection);

    QCoreApplication::instance()->installEventFilter(this);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        qDebug() << "screen added";
        watchRemoval(screen);
        emit screenConfigurationChange();
    });
    // Screens already present do not come through screenAdded, so their removal is hooked here.
    for (QScreen *screen : QGuiApplication::screens())
        watchRemoval(screen);
}

void ScreenWatch::watchRemoval(QScreen *screen)
{
    connect(screen, &QObject::destroyed, this, [this] {
        qDebug() << "screen removed";
        emit screenConfigurationChange();
    });
}

bool ScreenWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (m_waitingForExpose && event->type() == QEvent::Expose) {
        qDebug() << "-- expose event" << watched;
        m_waitingForExpose = false;
        // The timer puts the receivers' work off until the expose event has been delivered.
        m_exposeTimer.start();
    }
    // The filter only observes; returning true would keep events from their receivers.
    return false;
}
