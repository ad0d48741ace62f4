#pragma once

#include "zindle/qtwidget/CallManager.h"
#include "zindle/qtwidget/CallWindow.h"

#include <QStringList>

#include <string>

// Stands in for the call flow, which has no peer in these tests: the test says whether and with
// whom a call is going on and announces its start and end; the answers to a ringing call are
// recorded as "accept audio <jid>", "accept video <jid>" and "reject <jid>".
class FakeCallManager : public CallManager
{
public:
    bool hasActiveCall() const override { return active; }
    QString activeCallJid() const override { return activeJid; }
    int activeCallState() const override { return state; }
    void setActive(bool isActive)
    {
        active = isActive;
        emit activeCallChanged(isActive);
    }

    void acceptCall(const QString &jid, CallNotificationWindow::Result result) override
    {
        answers << (result == CallNotificationWindow::AcceptVideo ? QStringLiteral("accept video ")
                                                                   : QStringLiteral("accept audio "))
                       + jid;
    }
    void rejectCall(const QString &jid) override { answers << QStringLiteral("reject ") + jid; }

    std::string answered() const { return answers.join(QStringLiteral(", ")).toStdString(); }

    bool active = false;
    QString activeJid;
    CallWindow::CallState state = CallWindow::InvalidCallState;
    QStringList answers;
};
