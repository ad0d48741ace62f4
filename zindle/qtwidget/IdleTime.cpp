#include "zindle/qtwidget/IdleTime.h"

#include <QtDebug>

IdleTime::IdleTime(QObject *parent) : IdleTime(IdleSource::forDesktop(), parent) {}

IdleTime::IdleTime(std::unique_ptr<IdleSource> source, QObject *parent) : QObject(parent), m_source(std::move(source))
{
    connect(&m_timer, &QTimer::timeout, this, &IdleTime::checkIfIdle);
}

IdleTime::~IdleTime() = default;

void IdleTime::setWatching(bool watching)
{
    if (watching == m_watching)
        return;
    m_watching = watching;
    emit watchingChanged();
    if (watching) {
        qDebug() << "Starting watching for idle, idleTimeout():" << m_idleTimeout;
        m_timer.start(1000);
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
    emit idleTimeoutChanged();
}

qint64 IdleTime::getIdleMilliseconds(bool &ok)
{
    qint64 milliseconds = 0;
    ok = m_source && m_source->idleMilliseconds(milliseconds);
    return milliseconds;
}

void IdleTime::checkIfIdle()
{
    if (m_idleTimeout == 0) {
        qDebug() << "idle timeout not set, but idle checks are asked for";
        return;
    }
    bool ok = false;
    const qint64 idleFor = getIdleMilliseconds(ok);
    if (!ok)
        return;
    const bool idle = idleFor > m_idleTimeout;
    if (idle == m_idle)
        return;
    qDebug() << "LastInputIdleWatch::onTimer() -- idle changed to:" << idle;
    m_idle = idle;
    emit idleChanged();
}
