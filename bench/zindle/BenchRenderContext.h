// The rendering context the message benchmarks share: user 1, mention names "me" and
// "alice", images only from localhost.
#pragma once

#include "zindle/common/conversations/MessageRenderContext.h"

class BenchRenderContext : public MessageRenderContext
{
public:
    QByteArray ownUserId() const override { return "1"; }
    bool isOwnMentionName(const QString &name) const override { return name == QLatin1String("me"); }
    bool isKnownMentionName(const QString &name) const override { return name.toCaseFolded() == QLatin1String("alice"); }
    bool isServiceSender(const QString &) const override { return false; }
    bool isServiceHost(const QString &host) const override { return host == QLatin1String("localhost"); }
    bool builtinEmoticonsEnabled() const override { return true; }
};
