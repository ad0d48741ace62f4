// What the shell needs of the call flow: whether a call is going on, and the requests the call
// windows make of the main window. Until the calls subsystem provides its own, no call is
// ever active.
#pragma once

#include "zindle/common/CallRequest.h"

#include <QObject>
#include <QString>

class CallManager : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool hasActiveCall() const { return false; }

public slots:
    // A one-to-one call to the JID.
    virtual void placeCall(const QString &jid, CallNotificationWindow::Result request)
    {
        Q_UNUSED(jid)
        Q_UNUSED(request)
    }
    // The group video of the room JID.
    virtual void joinGroupVideo(const QString &jid, CallNotificationWindow::Result request)
    {
        Q_UNUSED(jid)
        Q_UNUSED(request)
    }

signals:
    // true when a call becomes active, false when it ends.
    void activeCallChanged(bool active);
    void openSettings();
};
