// What the shell needs of the call flow: whether a call is going on, and the requests the call
// windows make of the main window. Until the calls subsystem provides its own, no call is
// ever active.
#pragma once

#include <QObject>

class CallManager : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool hasActiveCall() const { return false; }

signals:
    // true when a call becomes active, false when it ends.
    void activeCallChanged(bool active);
    void openSettings();
};
