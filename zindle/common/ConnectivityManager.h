// Timers that decide when the XMPP session tries to connect again: a probe after a network
// change, a randomised back-off after a connection error and a fixed pause before the new
// attempt. Owned and driven by ServerConnection; makes no network calls itself.
#pragma once

#include <QObject>

#include <functional>

class QTimer;

class ConnectivityManager : public QObject
{
    Q_OBJECT

public:
    struct Timings {
        int probeMs = 3000;        // silence after a network change before reconnecting
        int reconnectMs = 2000;    // pause between the offline announcement and the attempt
        int firstDelayMs = 3000;   // back-off until the first randomisation
        int minDelayMs = 500;      // back-off after an error: minDelayMs + random % delaySpanMs
        int delaySpanMs = 3000;
    };
    using RandomSource = std::function<quint32()>;

    explicit ConnectivityManager(QObject *parent = nullptr);
    // Tests shorten the timers and fix the random draw.
    ConnectivityManager(const Timings &timings, RandomSource random, QObject *parent = nullptr);

    bool inReconnectingState() const;

public slots:
    void startOnlineProbeTimer();
    void cancelOnlineProbeTimer();
    void cancelReconnectionTimer();
    void startReconnectTimer();
    void reconnectWithDelay();
    void onReconnectSignalFired();

signals:
    void reconnect();
    void delayTimedOut();
    // The probe ended without any stanza from the server; reconnect follows at once.
    void probeTimedOut();

private:
    void randomizeDelay();
    void startDelayTimer();

    QTimer *m_probeTimer;
    QTimer *m_reconnectTimer;
    QTimer *m_delayTimer;
    Timings m_timings;
    RandomSource m_random;
};
