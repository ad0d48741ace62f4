/*
 * Compares the desktop's idle time with the timeout and signals when the result flips. A
 * single-shot timer drives it: each check made while watching plans the next one, and
 * setWatching(true) makes the first check at once.
 */
#include "zindle/qtwidget/IdleTime.h"

#include <QtDebug>

IdleTime::IdleTime(QObject *parent) : IdleTime(IdleSource::forDesktop(), parent) {}

namespace {
constexpr int pollMs = 1000;
}

IdleTime::IdleTime(std::unique_ptr<IdleSource> source, QObject *parent) : QObject(parent), m_source(std::move(source))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &IdleTime::checkIfIdle);
}

IdleTime::~IdleTime() = default;

void IdleTime::setWatching(bool watching)
{
    if (watching == m_watching)
        return;
    // Set before the signal, so that slots read the new value.
    m_watching = watching;
    emit watchingChanged();
    if (watching) {
        qDebug() << "Starting watching for idle, idleTimeout():" << m_idleTimeout;
        checkIfIdle();
    } else {
        qDebug() << "Stopping watching for idle";
        m_timer.stop();
    }
}

void IdleTime::setIdleTimeout(int milliseconds)
{
    if (milliseconds < 0) {
        qDebug() << "Ignoring an attempt to set a negative idle timeout:" << milliseconds;
        return;
    }
    if (milliseconds == m_idleTimeout)
        return;
    m_idleTimeout = milliseconds;
    // The next evaluation may have been planned for the old threshold.
    if (m_watching)
        m_timer.start(pollMs);
    emit idleTimeoutChanged();
}

qint64 IdleTime::getIdleMilliseconds(bool &ok)
{
    qint64 milliseconds = 0;
    // Without a source, ok is false and the result is 0, so ok must be tested first.
    ok = m_source && m_source->idleMilliseconds(milliseconds);
    return milliseconds;
}

void IdleTime::checkIfIdle()
{
    const qint64 idleFor = evaluate();
    // A slot on idleChanged may have stopped the watching during evaluate(); starting the timer
    // now would revive it.
    if (!m_watching)
        return;
    // While the user is active, nothing can change before the threshold is crossed; while
    // idle, only polling notices the return.
    const qint64 untilIdle = m_idleTimeout - idleFor + 1;
    // With a timeout of 300000 and 120000 idle, the next check comes after 180001 ms; at 299500
    // idle the 501 ms left are raised to 1000.
    m_timer.start(idleFor < 0 || m_idle ? pollMs : int(qMax<qint64>(pollMs, untilIdle)));
}

qint64 IdleTime::evaluate()
{
    if (m_idleTimeout == 0) {
        qDebug() << "idle timeout not set, but idle checks are asked for";
        return -1;
    }
    bool ok = false;
    const qint64 idleFor = getIdleMilliseconds(ok);
    // A failed read leaves idle as it was.
    if (!ok)
        return -1;
    // Exactly the timeout is not yet idle, hence the extra millisecond in checkIfIdle().
    const bool idle = idleFor > m_idleTimeout;
    if (idle != m_idle) {
        qDebug() << "LastInputIdleWatch::onTimer() -- idle changed to:" << idle;
        m_idle = idle;
        emit idleChanged();
    }
    return idleFor;
}
