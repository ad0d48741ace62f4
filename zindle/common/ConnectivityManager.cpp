#include "zindle/common/ConnectivityManager.h"

#include <QRandomGenerator>
#include <QTimer>
#include <QtDebug>

namespace {

QTimer *singleShotTimer(int intervalMs, QObject *parent)
{
    auto *timer = new QTimer(parent);
    timer->setInterval(intervalMs);
    timer->setSingleShot(true);
    return timer;
}

} // namespace

ConnectivityManager::ConnectivityManager(QObject *parent)
    : ConnectivityManager(Timings(), [] { return QRandomGenerator::global()->generate(); }, parent)
{
}

ConnectivityManager::ConnectivityManager(const Timings &timings, RandomSource random, QObject *parent)
    : QObject(parent)
    , m_probeTimer(singleShotTimer(timings.probeMs, this))
    , m_reconnectTimer(singleShotTimer(timings.reconnectMs, this))
    , m_delayTimer(singleShotTimer(timings.firstDelayMs, this))
    , m_timings(timings)
    , m_random(std::move(random))
{
    // Made before any outside receiver connects, so this log line comes first.
    connect(this, &ConnectivityManager::reconnect, this, &ConnectivityManager::onReconnectSignalFired);
    connect(m_probeTimer, &QTimer::timeout, this, [this] {
        emit probeTimedOut();
        emit reconnect();
    });
    connect(m_reconnectTimer, &QTimer::timeout, this, &ConnectivityManager::reconnect);
    connect(m_delayTimer, &QTimer::timeout, this, [this] {
        startReconnectTimer();
        emit delayTimedOut();
    });
}

bool ConnectivityManager::inReconnectingState() const
{
    return m_reconnectTimer->isActive();
}

void ConnectivityManager::startOnlineProbeTimer()
{
    m_probeTimer->start();
}

void ConnectivityManager::cancelOnlineProbeTimer()
{
    m_probeTimer->stop();
}

void ConnectivityManager::cancelReconnectionTimer()
{
    m_reconnectTimer->stop();
}

void ConnectivityManager::startReconnectTimer()
{
    if (m_reconnectTimer->isActive())
        return;
    qDebug() << "starting reconnect timer with " << m_reconnectTimer->interval() << " ms";
    m_reconnectTimer->start();
}

void ConnectivityManager::reconnectWithDelay()
{
    if (m_delayTimer->isActive())
        return;
    qDebug() << "reconnect with delay";
    randomizeDelay();
    startDelayTimer();
}

void ConnectivityManager::onReconnectSignalFired()
{
    qDebug() << "reconnect signal fired " << m_reconnectTimer->interval();
}

void ConnectivityManager::randomizeDelay()
{
    if (m_delayTimer->isActive())
        return;
    m_delayTimer->setInterval(int(m_random() % quint32(m_timings.delaySpanMs)) + m_timings.minDelayMs);
}

void ConnectivityManager::startDelayTimer()
{
    if (m_delayTimer->isActive())
        return;
    qDebug() << "starting delay timer with " << m_delayTimer->interval() << " ms";
    m_delayTimer->start();
}
