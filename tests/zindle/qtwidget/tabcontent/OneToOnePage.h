// Alice's session on a chat service in a one-to-one conversation with Bob, who signs in
// on a plain client; the conversation is shown in a conversation widget.
#pragma once

#include "tests/zindle/qtwidget/tabcontent/ChatPageDriver.h"
#include "tests/zindle/support/SessionFixture.h"
#include "tests/zindle/support/XmppTestClient.h"

#include <memory>

class OneToOne;

extern const QString aliceJid;
extern const QString bobJid;

class OneToOnePage
{
public:
    explicit OneToOnePage(const ChatService &service);
    // Signs both in, opens the conversation and waits for its page; false on any failure.
    bool open();
    // Sends a test-control command from Alice's session and waits for the answer.
    bool controlSession(const QString &commandXml);

    SessionEnvironment environment;
    std::unique_ptr<XmppTestClient> bob;
    std::unique_ptr<ServerConnection> session;
    OneToOne *conversation = nullptr;
    std::unique_ptr<ChatPageDriver> page;

private:
    const ChatService &m_service;
};
