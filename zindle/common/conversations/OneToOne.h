// The conversation with one other user; its object name is the peer's bare JID.
#pragma once

#include "Conversation.h"

class OneToOne : public Conversation
{
    Q_OBJECT

public:
    OneToOne(const QString &jid, ServerConnection *serverConnection);

    // Set while the conversation was opened by an incoming message not yet shown.
    bool firstMessagePending() const { return m_firstMessagePending; }
    void setFirstMessagePending(bool pending) { m_firstMessagePending = pending; }

signals:
    // The peer's presence changed.
    void presenceChanged();

private:
    bool m_firstMessagePending = false;
};
