/*
 * Keeps the last state received and decides whether the view hears of it at once or when a single
 * timer runs out, which reports Active. The state kept can therefore differ from the one the view
 * shows, and a timer that exists means the view may still be owed an Active. The 5 s gap is
 * measured from the last change that was passed on outright or by the timer.
 */
#include "zindle/common/conversations/ChatStateSmoother.h"

#include <QDateTime>
#include <QTimer>
#include <QtDebug>

namespace {
constexpr qint64 minimumSwitchGapMs = 5000;
constexpr int composingTimeoutMs = 10000;
constexpr int returnToActiveDelayMs = 2000;
} // namespace

ChatStateSmoother::ChatStateSmoother(QObject *parent, Clock clock)
    : QObject(parent)
    , m_clock(std::move(clock))
{
}

ChatStateSmoother::Clock ChatStateSmoother::defaultClock()
{
    return [] { return QDateTime::currentMSecsSinceEpoch(); };
}

void ChatStateSmoother::setState(QXmppMessage::State state)
{
    const qint64 now = m_clock();
    const qint64 since = now - m_lastSwitch;
    const bool toActive = state == QXmppMessage::Active;
    qDebug() << "peer chat state" << m_state << "->" << state << "timer" << (m_timer ? m_timer->remainingTime() : 0)
             << "since last switch" << since;

    if (m_state == QXmppMessage::Active && toActive) {
        qDebug() << "active->active, delete timer, return";
        // A repeated Active while the first still waits for the timer is shown now instead.
        if (m_timer) {
            emit stateChanged(QXmppMessage::Active);
            discardTimer();
        }
        return;
    }
    const bool wasActive = m_state == QXmppMessage::Active;
    m_state = toActive ? QXmppMessage::Active : QXmppMessage::Composing;
    if (toActive) {
        qDebug() << "composing->active";
        // With composing shown at 0 s, an Active at 6 s passes at once, while one at 3 s waits for
        // the timer and shows at 5 s.
        if (since > minimumSwitchGapMs) {
            qDebug() << "last switch greater than 5000ms ago, emitting and deleting timer";
            m_lastSwitch = now;
            emit stateChanged(QXmppMessage::Active);
            discardTimer();
            return;
        }
        if (m_timer)
            m_timer->setInterval(returnToActiveDelayMs);
        else
            emit stateChanged(QXmppMessage::Active);
    } else if (wasActive) {
        qDebug() << "active->composing";
        if (since > minimumSwitchGapMs) {
            qDebug() << "last switch greater than 5000ms ago, emitting";
            m_lastSwitch = now;
            emit stateChanged(m_state);
        }
    }
    startTimer();
}

void ChatStateSmoother::startTimer()
{
    if (!m_timer) {
        qDebug() << "creating timer";
        m_timer = new QTimer(this);
        m_timer->setInterval(composingTimeoutMs);
        connect(m_timer, &QTimer::timeout, this, &ChatStateSmoother::onTimerExpired);
    }
    qDebug() << "starting timer";
    m_timer->start();
}

void ChatStateSmoother::discardTimer()
{
    if (!m_timer)
        return;
    m_timer->stop();
    m_timer->deleteLater();
    // Cleared at once, since the deletion is deferred: the next startTimer() then makes a new
    // timer with the full 10 s.
    m_timer.clear();
}

void ChatStateSmoother::onTimerExpired()
{
    qDebug() << "timer expired";
    m_lastSwitch = m_clock();
    m_state = QXmppMessage::Active;
    emit stateChanged(QXmppMessage::Active);
    discardTimer();
}

void ChatStateSmoother::reset()
{
    discardTimer();
    // Puts the last change far into the past, so the next composing shows without delay.
    m_lastSwitch = 0;
    m_state = QXmppMessage::Active;
}
