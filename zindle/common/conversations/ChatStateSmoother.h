// Smooths the peer's chat state before the view sees it: at most one change in any 5 s
// unless the change is back to Active, a quick return to Active shows 2 s late, and a
// composing state that is not refreshed falls back to Active after 10 s.
#pragma once

#include <QObject>
#include <QPointer>
#include <QXmppMessage.h>

#include <functional>

class QTimer;

class ChatStateSmoother : public QObject
{
    Q_OBJECT

public:
    // Milliseconds since the epoch.
    using Clock = std::function<qint64()>;

    explicit ChatStateSmoother(QObject *parent, Clock clock = defaultClock());

    // Every state other than Active counts as composing.
    void setState(QXmppMessage::State state);
    // Back to Active without telling the view (the conversation starts over).
    void reset();

    static Clock defaultClock();

signals:
    void stateChanged(QXmppMessage::State state);

private:
    void startTimer();
    void discardTimer();
    void onTimerExpired();

    Clock m_clock;
    QXmppMessage::State m_state = QXmppMessage::Active;
    qint64 m_lastSwitch = 0;
    QPointer<QTimer> m_timer;
};
