#pragma once

#include "zindle/common/CallManager.h"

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
    CallState activeCallState() const override { return state; }
    void setActive(bool isActive)
    {
        active = isActive;
        emit activeCallChanged(isActive);
    }

    void acceptCall(const QString &jid, bool audioOnly) override
    {
        answers << (audioOnly ? QStringLiteral("accept audio ") : QStringLiteral("accept video ")) + jid;
    }
    void rejectCall(const QString &jid) override { answers << QStringLiteral("reject ") + jid; }

    std::string answered() const { return answers.join(QStringLiteral(", ")).toStdString(); }

    bool active = false;
    QString activeJid;
    CallState state = InvalidCallState;
    QStringList answers;
};
