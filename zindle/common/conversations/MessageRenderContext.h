// What the renderer needs to know about the session at the moment it renders a message.
#pragma once

#include <QByteArray>
#include <QString>

class MessageRenderContext
{
public:
    virtual ~MessageRenderContext() = default;

    virtual QByteArray ownUserId() const = 0;
    virtual bool isOwnMentionName(const QString &name) const = 0;
    // Whether someone of the roster has this mention name, compared case-folded.
    virtual bool isKnownMentionName(const QString &name) const = 0;
    // The server, or a room's bare JID: the only senders whose system HTML is rendered as HTML.
    virtual bool isServiceSender(const QString &jid) const = 0;
    // Hosts that preview pictures and thumbnails may load from.
    virtual bool isServiceHost(const QString &host) const = 0;
    // The user's preference for the built-in text emoticons.
    virtual bool builtinEmoticonsEnabled() const = 0;
};
