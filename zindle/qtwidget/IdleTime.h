// Tells whether the user has left keyboard and mouse alone for longer than a timeout. While
// watching, it reads the desktop's idle time once the threshold can have been crossed, and
// once a second while the user is idle.
#pragma once

#include "zindle/platform/IdleSource.h"

#include <QObject>
#include <QTimer>

#include <memory>

class IdleTime : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool watching READ watching WRITE setWatching NOTIFY watchingChanged)
    Q_PROPERTY(int idleTimeout READ idleTimeout WRITE setIdleTimeout NOTIFY idleTimeoutChanged)
    Q_PROPERTY(bool idle READ idle NOTIFY idleChanged)

public:
    explicit IdleTime(QObject *parent = nullptr);
    IdleTime(std::unique_ptr<IdleSource> source, QObject *parent = nullptr);
    ~IdleTime() override;

    bool watching() const { return m_watching; }
    void setWatching(bool watching);
    // Milliseconds; 0 means not set. Takes effect at the next evaluation.
    int idleTimeout() const { return m_idleTimeout; }
    void setIdleTimeout(int milliseconds);
    bool idle() const { return m_idle; }

    // Milliseconds since the last input anywhere on the desktop; ok tells whether it answered.
    qint64 getIdleMilliseconds(bool &ok);

public slots:
    void checkIfIdle();

signals:
    void watchingChanged();
    void idleTimeoutChanged();
    void idleChanged();

private:
    // Updates idle; the idle milliseconds read, -1 when none were.
    qint64 evaluate();

    std::unique_ptr<IdleSource> m_source;
    QTimer m_timer;
    bool m_watching = false;
    int m_idleTimeout = 0;
    bool m_idle = false;
};
