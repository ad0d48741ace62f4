// What the shell needs of the call flow: whether and with whom a call is going on, the answers
// to a ringing call, the peer's call signals, and the requests the call windows make of the
// main window. Until the calls subsystem provides its own, no call is ever active and the
// answers go nowhere.
#pragma once

#include "zindle/common/CallNotificationWindow.h"

#include <QObject>
#include <QString>

class ServerConnection;

class CallManager : public QObject
{
    Q_OBJECT

public:
    // The states of the call window; the numbers are fixed.
    enum CallState {
        InvalidCallState = 0,
        Calling = 1,
        ForeverAlone = 2,
        InCall = 3,
        TheyDisconnectOngoing = 4,
        MeDisconnectOngoing = 5,
        TheyDidNotPickUp = 7,
        TheyHungUp = 8,
        TheyDisconnected = 9,
        MeDisconnected = 10,
        DisplayCallError = 11,
        MeHungUp = 12,
        ExtraInformationRequested = 13,
    };
    Q_ENUM(CallState)

    using QObject::QObject;

    virtual bool hasActiveCall() const { return false; }
    // The peer of the current call window; empty when there is none.
    virtual QString activeCallJid() const { return QString(); }
    virtual CallState activeCallState() const { return InvalidCallState; }
    virtual void setProfile(ServerConnection *connection) { Q_UNUSED(connection) }

public slots:
    // Opens the call window and accepts the ringing call, with video unless audioOnly.
    virtual void acceptCall(const QString &jid, bool audioOnly) { Q_UNUSED(jid) Q_UNUSED(audioOnly) }
    virtual void rejectCall(const QString &jid) { Q_UNUSED(jid) }
    virtual void callError(const QString &jid, const QString &errorString) { Q_UNUSED(jid) Q_UNUSED(errorString) }
    virtual void theyHungUp(const QString &jid) { Q_UNUSED(jid) }
    virtual void theyDeclined(const QString &jid) { Q_UNUSED(jid) }
    // A one-to-one call to the JID. Requests use the ring window's answers: AcceptVideo asks for
    // video, any other value for audio only.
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
