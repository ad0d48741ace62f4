// The conversation with one other user; its object name is the peer's bare JID.
#pragma once

#include "zindle/common/conversations/Conversation.h"

#include <QXmppElement.h>

class OneToOne : public Conversation
{
    Q_OBJECT

public:
    OneToOne(const QString &jid, ServerConnection *serverConnection);

    // The peer's roster name.
    QString name() const override;
    // Starts the conversation over after a new start-up result (the session came back).
    void reloadHistory();
    // Marks a one-to-one message so that the service sends the sender a copy.
    static QXmppElement echoElement();

    // Set while the conversation was opened by an incoming message not yet shown.
    bool firstMessagePending() const { return m_firstMessagePending; }
    void setFirstMessagePending(bool pending) { m_firstMessagePending = pending; }

signals:
    // The peer's presence changed.
    void presenceChanged();

private:
    bool m_firstMessagePending = false;
};
