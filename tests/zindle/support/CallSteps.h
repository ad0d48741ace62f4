// The steps a test of a one-to-one call went through and when, from the set-up on, for the message
// of a test whose call did not come about: which step it reached, how long each took, how long it
// has waited since the last one, and what is left of the program's time.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <string>

class TolvioController;

class CallSteps : public QObject
{
public:
    // Starts the clock.
    CallSteps();
    // Notes the engine's steps of the client named `who`: credentials received, scope joined,
    // join failed.
    void listenTo(const QString &who, TolvioController *controller);
    // Notes a step the test saw or took.
    void reached(const QString &step);
    // Each step with its time and the time since the step before, then the time now and the
    // time left until the program's deadline.
    std::string text() const;

private:
    QElapsedTimer m_clock;
    qint64 m_lastMs = 0;
    QStringList m_steps;
};
