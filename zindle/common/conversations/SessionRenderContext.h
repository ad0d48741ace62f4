// The render context of a signed-in session: its user, roster, hosts and preferences.
#pragma once

#include "zindle/common/conversations/MessageRenderContext.h"

#include <QPointer>

class ServerConnection;

class SessionRenderContext : public MessageRenderContext
{
public:
    explicit SessionRenderContext(ServerConnection *connection);

    QByteArray ownUserId() const override;
    bool isOwnMentionName(const QString &name) const override;
    bool isKnownMentionName(const QString &name) const override;
    bool isServiceSender(const QString &jid) const override;
    bool isServiceHost(const QString &host) const override;
    bool builtinEmoticonsEnabled() const override;

private:
    // Does not own the connection and goes null by itself when that is destroyed, so this context
    // may outlive it. A method that uses the pointer must test it first.
    QPointer<ServerConnection> m_connection;
};
