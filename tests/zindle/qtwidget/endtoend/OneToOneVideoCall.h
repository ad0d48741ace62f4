// A one-to-one video call between two signed-in real programs, driven as people would: the
// caller opens the conversation with the callee (Ctrl+N, the callee's name, Return) and presses
// its camera button; the callee answers the ring with video; later the caller hangs up.
#pragma once

#include "tests/zindle/qtwidget/endtoend/CallingClient.h"

#include <QString>

#include <chrono>

class OneToOneVideoCall
{
public:
    struct Person {
        CallingClient *client;
        QString name;  // as typed to find them
        QString jid;
    };

    OneToOneVideoCall(const Person &caller, const Person &callee) : m_caller(caller), m_callee(callee) {}

    // Empty once both call windows are open; otherwise what went wrong. The callee lets it ring
    // for `ringsFor` once the ring window shows, then answers.
    QString start(std::chrono::milliseconds ringsFor = {});
    // Empty once the caller hung up and both programs said the call ended.
    QString hangUp();

    Xdotool::Window callerWindow() const { return m_callerWindow; }
    Xdotool::Window calleeWindow() const { return m_calleeWindow; }
    // When the callee's answer click was made: xdotool ended, having sent it, in the time given.
    std::chrono::steady_clock::time_point answeredAt() const { return m_answeredAt; }
    // When the callee's ring window was first seen on the display.
    std::chrono::steady_clock::time_point ringShownAt() const { return m_ringShownAt; }
    std::chrono::steady_clock::duration answerClickTook() const { return m_answerClickTook; }

private:
    Person m_caller;
    Person m_callee;
    Xdotool::Window m_callerWindow = 0;
    Xdotool::Window m_calleeWindow = 0;
    std::chrono::steady_clock::time_point m_ringShownAt;
    std::chrono::steady_clock::time_point m_answeredAt;
    std::chrono::steady_clock::duration m_answerClickTook{};
};
