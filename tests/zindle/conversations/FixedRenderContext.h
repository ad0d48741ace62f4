// A session as the renderer sees it, fixed for tests: own user id "1" and mention name "me",
// a roster knowing "alice" and "al", the service at "localhost" with its room host.
#pragma once

#include "zindle/common/conversations/MessageRenderContext.h"

#include <QStringList>

class FixedRenderContext : public MessageRenderContext
{
public:
    explicit FixedRenderContext(bool emoticons = true) : m_emoticons(emoticons) {}

    QByteArray ownUserId() const override { return "1"; }
    bool isOwnMentionName(const QString &name) const override { return name == QLatin1String("me"); }
    bool isKnownMentionName(const QString &name) const override
    {
        return QStringList{QStringLiteral("alice"), QStringLiteral("al"), QStringLiteral("me")}.contains(name.toCaseFolded());
    }
    bool isServiceSender(const QString &jid) const override
    {
        return jid == QLatin1String("localhost") || jid == QLatin1String("room@conference.localhost");
    }
    bool isServiceHost(const QString &host) const override { return host == QLatin1String("localhost"); }
    bool builtinEmoticonsEnabled() const override { return m_emoticons; }

private:
    bool m_emoticons;
};
