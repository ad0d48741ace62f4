// A one-to-one video call between two signed-in real programs, driven as people would: the
// caller opens the conversation with the callee (Ctrl+N, the callee's name, Return) and presses
// its camera button; the callee answers the ring with video; later the caller hangs up.
#pragma once

#include "tests/zindle/qtwidget/endtoend/CallingClient.h"

#include <QString>

class OneToOneVideoCall
{
public:
    struct Person {
        CallingClient *client;
        QString name;  // as typed to find them
        QString jid;
    };

    OneToOneVideoCall(const Person &caller, const Person &callee) : m_caller(caller), m_callee(callee) {}

    // Empty once both call windows are open; otherwise what went wrong.
    QString start();
    // Empty once the caller hung up and both programs said the call ended.
    QString hangUp();

    Xdotool::Window callerWindow() const { return m_callerWindow; }
    Xdotool::Window calleeWindow() const { return m_calleeWindow; }

private:
    Person m_caller;
    Person m_callee;
    Xdotool::Window m_callerWindow = 0;
    Xdotool::Window m_calleeWindow = 0;
};
